// The rows in AVX-512 (F, BW, DQ, VL): 64 lanes a step, 16-bit folded pairs
// and products, 32-bit sums, the quotient by a 32 x 32 -> 64-bit multiply
// and a shift. Unpacks and packs work within 128-bit quarters, as in the
// narrower sets; each row undoes its own interleave before it stores.
//
// Byte-masked loads and stores take the rows' tails and keep f_USM's mix
// off byte 3 of every pixel: a masked-off byte is neither read nor written
// (nor can it fault). The masks are built by shifts of 64-bit values, which
// i686 has as well (it lacks the 64-bit bit-manipulation instructions).
// GCC 12's AVX-512 headers start many intrinsics from a self-initialised
// "undefined" register, which -Wmaybe-uninitialized reports at the header's
// lines once inlined; the pragma covers those lines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "focus_rows.h"
#include "focus_rows_lanes.h"

namespace pxfocus {
namespace avx512 {

constexpr size_t kLanes = 64;

// Lanes 0..n-1 of a step (n < 64 where it matters).
inline __mmask64 FirstLanes(size_t n) {
  return n >= kLanes ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// Bytes 0..2 of each of the 16 pixels of a step.
constexpr __mmask64 kColourBytes = 0x7777777777777777ull;

inline __m512i Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
inline void Store(uint8_t *p, __m512i v) { _mm512_storeu_si512(p, v); }

// A whole step, or (kTail) the lanes of `k` only, the others read as 0.
template <bool kTail>
inline __m512i LoadLanes(const uint8_t *p, __mmask64 k) {
  return kTail ? _mm512_maskz_loadu_epi8(k, p) : Load(p);
}
template <bool kTail>
inline void StoreLanes(uint8_t *p, __mmask64 k, __m512i v) {
  if (kTail)
    _mm512_mask_storeu_epi8(p, k, v);
  else
    Store(p, v);
}

// floor(n / S) in each 32-bit lane (n <= 255 S < 2^30; the quotient < 256).
inline __m512i IntQuotient(__m512i n, __m512i multiplier, __m128i shift) {
  const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(n, multiplier), shift);
  const __m512i odd =
      _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), multiplier), shift);
  return _mm512_or_si512(even, _mm512_slli_epi64(odd, 32));
}

// The divisor in vector registers: the reciprocal's three steps where it is
// exact, else the multiply and shift.
struct VecDivisor {
  explicit VecDivisor(const Divisor &d)
      : use_float(d.reciprocal > 0.0f),
        reciprocal(_mm512_set1_ps(d.reciprocal)),
        multiplier(_mm512_set1_epi32(static_cast<int32_t>(d.multiplier))),
        shift(_mm_cvtsi32_si128(static_cast<int32_t>(d.shift))) {}
  bool use_float;
  __m512 reciprocal;
  __m512i multiplier;
  __m128i shift;
};

inline __m512i Quotient(__m512i n, const VecDivisor &d) {
  if (d.use_float) return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(n), d.reciprocal));
  return IntQuotient(n, d.multiplier, d.shift);
}

// 64 bytes as 16-bit lanes within 128-bit quarters: bytes 0-7 of each
// quarter in lo, 8-15 in hi. The packs at the end undo this order.
struct Wide16 {
  __m512i lo, hi;
};
inline Wide16 Widen(__m512i v) {
  const __m512i zero = _mm512_setzero_si512();
  return Wide16{_mm512_unpacklo_epi8(v, zero), _mm512_unpackhi_epi8(v, zero)};
}
template <bool kTail>
inline Wide16 PairSum(const uint8_t *m, const uint8_t *p, __mmask64 k) {
  const Wide16 a = Widen(LoadLanes<kTail>(m, k)), b = Widen(LoadLanes<kTail>(p, k));
  return Wide16{_mm512_add_epi16(a.lo, b.lo), _mm512_add_epi16(a.hi, b.hi)};
}

// One step of 64 taps lanes from lane i (kTail: the lanes of k only).
template <int kR, bool kFloat, bool kTail>
inline void TapsStep(const uint8_t *center, const uint8_t *const *minus,
                     const uint8_t *const *plus, const int32_t *pairs, int32_t r,
                     const VecDivisor &vd, size_t i, __mmask64 k, uint8_t *out) {
  const __m512i zero = _mm512_setzero_si512();
  const auto quotient = [&vd](__m512i v) {
    return kFloat ? _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(v), vd.reciprocal))
                  : IntQuotient(v, vd.multiplier, vd.shift);
  };
  __m512i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
  // Taps t and t + 1 (t = 0 the centre, t = k the pair -k, +k) side by
  // side in 16-bit lanes, so one multiply-add gives both products' sum.
  for (int32_t t = 0; t <= r; t += 2) {
    const Wide16 a = t == 0 ? Widen(LoadLanes<kTail>(center + i, k))
                            : PairSum<kTail>(minus[t - 1] + i, plus[t - 1] + i, k);
    const Wide16 b =
        t + 1 <= r ? PairSum<kTail>(minus[t] + i, plus[t] + i, k) : Wide16{zero, zero};
    const __m512i weights = _mm512_set1_epi32(pairs[t / 2]);
    acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(_mm512_unpacklo_epi16(a.lo, b.lo), weights));
    acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(_mm512_unpackhi_epi16(a.lo, b.lo), weights));
    acc2 = _mm512_add_epi32(acc2, _mm512_madd_epi16(_mm512_unpacklo_epi16(a.hi, b.hi), weights));
    acc3 = _mm512_add_epi32(acc3, _mm512_madd_epi16(_mm512_unpackhi_epi16(a.hi, b.hi), weights));
  }
  // acc0..3: bytes 0-3, 4-7, 8-11, 12-15 of each quarter; the in-quarter
  // packs put them back in order.
  const __m512i q01 = _mm512_packs_epi32(quotient(acc0), quotient(acc1));
  const __m512i q23 = _mm512_packs_epi32(quotient(acc2), quotient(acc3));
  StoreLanes<kTail>(out + i, k, _mm512_packus_epi16(q01, q23));
}

// The taps of a radius known when compiled (kR >= 0: the loop over the
// taps unrolls and the row pointers stay in registers) or given (kR < 0),
// with the reciprocal (kFloat) or the multiply and shift.
template <int kR, bool kFloat>
void TapsBody(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
              const uint16_t *w, int32_t given_r, const Divisor &d, size_t n, uint8_t *out) {
  const int32_t r = kR >= 0 ? kR : given_r;
  const VecDivisor vd(d);
  // The weights of taps t and t + 1 side by side, for one multiply-add.
  int32_t pairs[kMaxTapsRadius / 2 + 1];
  for (int32_t t = 0; t <= r; t += 2)
    pairs[t / 2] = int32_t{w[t]} | (t + 1 <= r ? int32_t{w[t + 1]} << 16 : 0);
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    TapsStep<kR, kFloat, false>(center, minus, plus, pairs, r, vd, i, 0, out);
  if (i < n)
    TapsStep<kR, kFloat, true>(center, minus, plus, pairs, r, vd, i, FirstLanes(n - i), out);
}

template <bool kFloat>
void TapsFor(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
             const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  switch (r) {
    case 0: return TapsBody<0, kFloat>(center, minus, plus, w, r, d, n, out);
    case 1: return TapsBody<1, kFloat>(center, minus, plus, w, r, d, n, out);
    case 2: return TapsBody<2, kFloat>(center, minus, plus, w, r, d, n, out);
    case 3: return TapsBody<3, kFloat>(center, minus, plus, w, r, d, n, out);
    case 4: return TapsBody<4, kFloat>(center, minus, plus, w, r, d, n, out);
    case 5: return TapsBody<5, kFloat>(center, minus, plus, w, r, d, n, out);
    case 6: return TapsBody<6, kFloat>(center, minus, plus, w, r, d, n, out);
    case 7: return TapsBody<7, kFloat>(center, minus, plus, w, r, d, n, out);
    case 8: return TapsBody<8, kFloat>(center, minus, plus, w, r, d, n, out);
    case 9: return TapsBody<9, kFloat>(center, minus, plus, w, r, d, n, out);
    case 10: return TapsBody<10, kFloat>(center, minus, plus, w, r, d, n, out);
    case 11: return TapsBody<11, kFloat>(center, minus, plus, w, r, d, n, out);
    case 12: return TapsBody<12, kFloat>(center, minus, plus, w, r, d, n, out);
    case 13: return TapsBody<13, kFloat>(center, minus, plus, w, r, d, n, out);
    default: return TapsBody<-1, kFloat>(center, minus, plus, w, r, d, n, out);
  }
}

void TapsRow_AVX512(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                    const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  if (d.reciprocal > 0.0f)
    TapsFor<true>(center, minus, plus, w, r, d, n, out);
  else
    TapsFor<false>(center, minus, plus, w, r, d, n, out);
}

// Steps added per sweep over the row: as many rows as the registers and the
// pointers allow (x86-64: 32 vector registers, 16 general ones; i686: 8 and
// 8).
#if defined(__x86_64__)
constexpr int32_t kSweep = 4;
#else
constexpr int32_t kSweep = 2;
#endif

// c (p - m) as one multiply-add of the byte pair (p, m) by (c, -c), for
// c <= 127: |c (p - m)| <= 32385, and every partial sum of the row's steps
// stays within 16 bits (the c add up to at most 128).
void DeltaRow_AVX512(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                     int32_t count, size_t n, int16_t *delta) {
  int16_t pairs[kMaxSteps];
  for (int32_t j = 0; j < count; ++j) {
    if (c[j] > 127) {
      DeltaLanes(plus, minus, c, count, 0, n, delta);
      return;
    }
    const auto weight = static_cast<uint32_t>(c[j]);
    pairs[j] = static_cast<int16_t>(weight | ((256 - weight) & 0xFF) << 8);
  }
  // kSweep steps at a time over the whole row, the sums kept in `delta` in
  // the order the unpacks leave them (per 64 lanes: 0-7, 16-23, 32-39, 48-55,
  // then 8-15, 24-31, 40-47, 56-63), so that only 2 kSweep rows are read at
  // once; put in order at the end.
  const size_t whole = n / kLanes * kLanes;
  auto *sums = reinterpret_cast<__m512i *>(delta);
  for (size_t i = 0; i < whole; i += kLanes) {
    _mm512_storeu_si512(sums + i / 32, _mm512_setzero_si512());
    _mm512_storeu_si512(sums + i / 32 + 1, _mm512_setzero_si512());
  }
  for (int32_t j = 0; j < count; j += kSweep) {
    const int32_t steps = count - j < kSweep ? count - j : kSweep;
    int16_t weight[kSweep];
    const uint8_t *p[kSweep], *m[kSweep];
    for (int32_t t = 0; t < kSweep; ++t) {
      // Missing steps repeat the first with weight 0.
      const int32_t at = t < steps ? j + t : j;
      weight[t] = t < steps ? pairs[at] : 0;
      p[t] = plus[at];
      m[t] = minus[at];
    }
    for (size_t i = 0; i < whole; i += kLanes) {
      __m512i lo = _mm512_loadu_si512(sums + i / 32);
      __m512i hi = _mm512_loadu_si512(sums + i / 32 + 1);
      for (int32_t t = 0; t < kSweep; ++t) {
        const __m512i a = Load(p[t] + i), b = Load(m[t] + i);
        const __m512i weights = _mm512_set1_epi16(weight[t]);
        lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), weights));
        hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), weights));
      }
      _mm512_storeu_si512(sums + i / 32, lo);
      _mm512_storeu_si512(sums + i / 32 + 1, hi);
    }
  }
  // Quarters lo = (0-7, 16-23, 32-39, 48-55), hi = (8-15, 24-31, 40-47,
  // 56-63) in 64-bit elements 0..7 and 8..15 of the pair.
  const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  for (size_t i = 0; i < whole; i += kLanes) {
    const __m512i lo = _mm512_loadu_si512(sums + i / 32);
    const __m512i hi = _mm512_loadu_si512(sums + i / 32 + 1);
    _mm512_storeu_si512(sums + i / 32, _mm512_permutex2var_epi64(lo, first, hi));
    _mm512_storeu_si512(sums + i / 32 + 1, _mm512_permutex2var_epi64(lo, second, hi));
  }
  DeltaLanes(plus, minus, c, count, whole, n, delta);
}

inline __m512i LoadSums(const uint32_t *p) { return _mm512_loadu_si512(p); }
inline void StoreSums(uint32_t *p, __m512i v) { _mm512_storeu_si512(p, v); }

// Quotients of lanes 0-15, 16-31, 32-47, 48-63 to 64 bytes in order: the
// in-quarter packs leave quarter k holding lanes 4k..4k+3 of q0, q1, q2 and
// q3; one permutation of 32-bit elements gathers them.
inline __m512i PackInOrder(__m512i q0, __m512i q1, __m512i q2, __m512i q3) {
  const __m512i packed =
      _mm512_packus_epi16(_mm512_packs_epi32(q0, q1), _mm512_packs_epi32(q2, q3));
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm512_permutexvar_epi32(order, packed);
}

void AccumulateRow_AVX512(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                          uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    __m512i q[4];
    for (size_t g = 0; g < 4; ++g) {
      const __m512i step = _mm512_cvtepi16_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(delta + i + 16 * g)));
      uint32_t *s = sums + i + 16 * g;
      const __m512i v = _mm512_add_epi32(LoadSums(s), step);
      StoreSums(s, v);
      q[g] = Quotient(v, vd);
    }
    Store(out + i, PackInOrder(q[0], q[1], q[2], q[3]));
  }
  AccumulateLanes(sums, delta, d, i, n, out);
}

void DivideRow_AVX512(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    Store(out + i, PackInOrder(Quotient(LoadSums(sums + i), vd),
                               Quotient(LoadSums(sums + i + 16), vd),
                               Quotient(LoadSums(sums + i + 32), vd),
                               Quotient(LoadSums(sums + i + 48), vd)));
  DivideLanes(sums, d, i, n, out);
}

template <bool kTail>
inline void ThresholdStep(const uint8_t *image, const uint8_t *blurred, __m512i t, size_t i,
                          __mmask64 k, uint8_t *mask) {
  const __m512i marked = _mm512_set1_epi8(static_cast<char>(128));
  const __m512i o = LoadLanes<kTail>(image + i, k), b = LoadLanes<kTail>(blurred + i, k);
  const __m512i diff = _mm512_or_si512(_mm512_subs_epu8(o, b), _mm512_subs_epu8(b, o));
  StoreLanes<kTail>(mask + i, k, _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(diff, t), marked));
}

void ThresholdRow_AVX512(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                         uint8_t *mask) {
  const __m512i t = _mm512_set1_epi8(static_cast<char>(threshold));
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) ThresholdStep<false>(image, blurred, t, i, 0, mask);
  if (i < n) ThresholdStep<true>(image, blurred, t, i, FirstLanes(n - i), mask);
}

// Sixteen pixels a step; every load leaves out byte 3 (it becomes 255), so
// nothing past the last pixel's byte 2 is read.
void OpaqueRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out) {
  const __m512i alpha = _mm512_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (size_t p = 0; p < pixels; p += kLanes / 4) {
    const __mmask64 lanes = FirstLanes(4 * (pixels - p));
    const __m512i v = _mm512_maskz_loadu_epi8(lanes & kColourBytes, in + 4 * p);
    _mm512_mask_storeu_epi8(out + 4 * p, lanes, _mm512_or_si512(v, alpha));
  }
}

// (a * b) >> 7 in 16-bit lanes, for products of up to 23 bits whose shifted
// value fits 16 bits: bits 7..22 of the 32-bit product.
inline __m512i MulShift7(__m512i a, __m512i b) {
  return _mm512_or_si512(_mm512_slli_epi16(_mm512_mulhi_epi16(a, b), 9),
                         _mm512_srli_epi16(_mm512_mullo_epi16(a, b), 7));
}

// v = (m s + o (128 - m)) >> 7 = o + ((m t) >> 7) with s = o + t,
// t = ((o - b) q) >> 7: |t| <= 1275 and |m t| <= 163200.
inline __m512i Mix16(__m512i o, __m512i b, __m512i m, __m512i q) {
  const __m512i t = MulShift7(_mm512_sub_epi16(o, b), q);
  return _mm512_add_epi16(o, MulShift7(m, t));
}

// Sixteen pixels a step, bytes 0..2 of each read and written, byte 3 never
// (the masks leave it out of every load and store of the image).
void MixRow_AVX512(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                   size_t pixels) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i qv = _mm512_set1_epi16(static_cast<int16_t>(q));
  for (size_t p = 0; p < pixels; p += kLanes / 4) {
    const __mmask64 k = FirstLanes(4 * (pixels - p)) & kColourBytes;
    uint8_t *at = image + 4 * p;
    const __m512i o = _mm512_maskz_loadu_epi8(k, at);
    const __m512i b = _mm512_maskz_loadu_epi8(k, blurred + 4 * p);
    const __m512i m = _mm512_maskz_loadu_epi8(k, mask + 4 * p);
    // Unpacks and the pack stay within 128-bit quarters: the order holds.
    const __m512i lo = Mix16(_mm512_unpacklo_epi8(o, zero), _mm512_unpacklo_epi8(b, zero),
                             _mm512_unpacklo_epi8(m, zero), qv);
    const __m512i hi = Mix16(_mm512_unpackhi_epi8(o, zero), _mm512_unpackhi_epi8(b, zero),
                             _mm512_unpackhi_epi8(m, zero), qv);
    _mm512_mask_storeu_epi8(at, k, _mm512_packus_epi16(lo, hi));
  }
}

}  // namespace avx512
}  // namespace pxfocus
