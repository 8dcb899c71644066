// The kernel: the weight formula, its steps found by searching it, the
// divisor of the weights' sum and the kernel made ready for a path.
#include "focus_kernel.h"

#include <math.h>
#include <stdint.h>

namespace pxfocus {

__attribute__((noinline)) int32_t KernelWeight(int32_t k, float sigma) {
  // The centre weight is 128 * e^0 = 128 without a division: for a tiny
  // sigma the single-precision denominator is 0 and the quotient 0 / 0.
  if (k == 0) return 128;
  const float kf = static_cast<float>(k);
  const float numerator = -kf * kf;
  const float denominator = (2.0f * sigma) * sigma;
  const float e = numerator / denominator;
  const auto weight = static_cast<int32_t>(128.0 * exp(static_cast<double>(e)));
  return weight & 0xFF;  // the stored byte
}

// The weight falls as |k| grows, so each step ends at the last offset whose
// weight still reaches the step's value: a binary search of the formula.
void FindKernelSteps(float sigma, KernelSteps *s) {
  const auto r = static_cast<int32_t>(sigma);
  s->r = r;
  s->count = 0;
  s->S = 0;
  int32_t low = 0;
  int32_t value = KernelWeight(0, sigma);
  for (;;) {
    int32_t a = low, b = r;
    while (a < b) {
      const auto mid = static_cast<int32_t>(a + (int64_t{b} - a + 1) / 2);
      if (KernelWeight(mid, sigma) >= value)
        a = mid;
      else
        b = mid - 1;
    }
    const auto j = static_cast<size_t>(s->count++);
    s->value[j] = static_cast<uint8_t>(value);
    s->extent[j] = a;
    const uint64_t taps = low == 0 ? 2 * uint64_t(a) + 1 : 2 * (uint64_t(a) - uint64_t(low) + 1);
    s->S += static_cast<uint64_t>(value) * taps;
    if (a == r || s->count == kMaxSteps) break;
    low = a + 1;
    value = KernelWeight(low, sigma);
  }
}

void PrepareKernel(float sigma, const BlurPlan &plan, const FocusRows &rows,
                   PreparedKernel *k) {
  FindKernelSteps(sigma, &k->steps);
  const KernelSteps &s = k->steps;
  const bool narrow = MakeDivisor(s.S, &k->div);
  const int32_t r = s.r;
  BlurKernel want = plan.kernel;
  if (want == BlurKernel::kAuto) want = r < rows.boxes_from_radius ? BlurKernel::kTaps : BlurKernel::kBoxes;
  if (want == BlurKernel::kTaps && !(narrow && r <= kMaxTapsRadius)) want = BlurKernel::kBoxes;
  if (want == BlurKernel::kBoxes && !narrow) want = BlurKernel::kWide;
  k->wide_reciprocal = 1.0 / static_cast<double>(s.S);
  k->mode = want == BlurKernel::kTaps    ? KernelMode::kTaps
            : want == BlurKernel::kBoxes ? KernelMode::kBoxes
                                         : KernelMode::kWide;
  for (int32_t j = 0; j < s.count; ++j) {
    const auto at = static_cast<size_t>(j);
    const int32_t next = j + 1 < s.count ? s.value[at + 1] : 0;
    k->c[at] = static_cast<int16_t>(s.value[at] - next);
  }
  if (k->mode == KernelMode::kTaps) {
    int32_t j = 0;
    for (int32_t d = 0; d <= r; ++d) {
      while (s.extent[static_cast<size_t>(j)] < d) ++j;
      k->w[static_cast<size_t>(d)] = s.value[static_cast<size_t>(j)];
    }
  }
}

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
