// The table for a set, and the divisor the rows share.
#include "focus_rows.h"

#include <math.h>

namespace pxfocus {

namespace {

// The tables are defined beside their rows (focus_rows_<set>.cpp).
constexpr const FocusRows *kTables[kIsaCount] = {
    &c::kRows, PXFOCUS_IF_SSE2(&sse2::kRows), PXFOCUS_IF_AVX2(&avx2::kRows),
    PXFOCUS_IF_AVX512(&avx512::kRows)};

}  // namespace

const FocusRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

// With l = ceil(log2 S), nmax = 255 S < 2^N and m = ceil(2^(N + l) / S),
// m * S lies in 2^(N + l) .. 2^(N + l) + 2^l, which makes
// floor(n * m / 2^(N + l)) the exact quotient for every n below 2^N
// (Granlund and Montgomery, "Division by invariant integers using
// multiplication", theorem 4.2). As S > 2^(l - 1), m <= 2^(N + 1) <= 2^31.
bool MakeDivisor(uint64_t S, Divisor *d) {
  if (S == 0 || 255 * S >= (uint64_t{1} << 30)) return false;
  const uint64_t nmax = 255 * S;
  uint32_t N = 0;
  while ((uint64_t{1} << N) <= nmax) ++N;
  uint32_t l = 0;
  while ((uint64_t{1} << l) < S) ++l;
  const uint64_t power = uint64_t{1} << (N + l);
  d->S = static_cast<uint32_t>(S);
  d->multiplier = static_cast<uint32_t>(power / S + (power % S != 0 ? 1 : 0));
  d->shift = N + l;
  d->reciprocal = 0.0f;
  if (nmax < (uint64_t{1} << 24)) {
    // n is exact in single precision and n * f rounded is non-decreasing in
    // n, so f gives every quotient of 0..255 * S once it gives the right one
    // at both ends of each run of n that share a quotient. The nearest
    // reciprocal or one of the next few above it does (none below can: at
    // n = S the product must reach 1).
    float f = static_cast<float>(1.0 / static_cast<double>(S));
    for (int attempt = 0; attempt < 8 && d->reciprocal == 0.0f; ++attempt) {
      bool exact = true;
      for (uint64_t q = 0; q <= 255 && exact; ++q) {
        const uint64_t low = q * S, high = q == 255 ? nmax : q * S + S - 1;
        exact = static_cast<uint64_t>(static_cast<float>(low) * f) == q &&
                static_cast<uint64_t>(static_cast<float>(high) * f) == q;
      }
      if (exact) d->reciprocal = f;
      f = nextafterf(f, 1.0f);
    }
  }
  return true;
}

}  // namespace pxfocus
