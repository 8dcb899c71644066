// The rows in AVX2: 32 lanes a step, 16-bit folded pairs and products,
// 32-bit sums, the quotient by a 32 x 32 -> 64-bit multiply and a shift.
// Unpacks and packs work within 128-bit halves; each row undoes its own
// interleave before it stores.
#include <immintrin.h>

#include "focus_rows.h"
#include "focus_rows_lanes.h"

namespace pxfocus {
namespace avx2 {
namespace {

inline __m256i Load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void Store(uint8_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
inline __m256i IntQuotient(__m256i n, __m256i multiplier, __m128i shift) {
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, multiplier), shift);
  const __m256i odd =
      _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier), shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// The divisor in vector registers: the reciprocal's three steps where it is
// exact, else the multiply and shift.
struct VecDivisor {
  explicit VecDivisor(const Divisor &d)
      : use_float(d.reciprocal > 0.0f),
        reciprocal(_mm256_set1_ps(d.reciprocal)),
        multiplier(_mm256_set1_epi32(static_cast<int32_t>(d.multiplier))),
        shift(_mm_cvtsi32_si128(static_cast<int32_t>(d.shift))) {}
  bool use_float;
  __m256 reciprocal;
  __m256i multiplier;
  __m128i shift;
};

inline __m256i Quotient(__m256i n, const VecDivisor &d) {
  if (d.use_float) return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), d.reciprocal));
  return IntQuotient(n, d.multiplier, d.shift);
}

// 32 bytes as 16-bit lanes within 128-bit halves: bytes 0-7 and 16-23 in
// lo, 8-15 and 24-31 in hi. The packs at the end undo this order.
struct Wide16 {
  __m256i lo, hi;
};
inline Wide16 Unpack(const uint8_t *p) {
  const __m256i v = Load(p), zero = _mm256_setzero_si256();
  return Wide16{_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
}
inline Wide16 PairSum(const uint8_t *m, const uint8_t *p) {
  const Wide16 a = Unpack(m), b = Unpack(p);
  return Wide16{_mm256_add_epi16(a.lo, b.lo), _mm256_add_epi16(a.hi, b.hi)};
}

// The taps of a radius known when compiled (kR >= 0: the loop over the
// taps unrolls and the row pointers stay in registers) or given (kR < 0),
// with the reciprocal (kFloat) or the multiply and shift.
template <int kR, bool kFloat>
void TapsBody(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
              const uint16_t *w, int32_t given_r, const Divisor &d, size_t n, uint8_t *out) {
  const int32_t r = kR >= 0 ? kR : given_r;
  const __m256i zero = _mm256_setzero_si256();
  const VecDivisor vd(d);
  const auto quotient = [&vd](__m256i v) {
    return kFloat ? _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), vd.reciprocal))
                  : IntQuotient(v, vd.multiplier, vd.shift);
  };
  // The weights of taps t and t + 1 side by side, for one multiply-add.
  int32_t pairs[kMaxTapsRadius / 2 + 1];
  for (int32_t t = 0; t <= r; t += 2)
    pairs[t / 2] = int32_t{w[t]} | (t + 1 <= r ? int32_t{w[t + 1]} << 16 : 0);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    // Taps t and t + 1 (t = 0 the centre, t = k the pair -k, +k) side by
    // side in 16-bit lanes, so one multiply-add gives both products' sum.
    for (int32_t t = 0; t <= r; t += 2) {
      const Wide16 a = t == 0 ? Unpack(center + i) : PairSum(minus[t - 1] + i, plus[t - 1] + i);
      const Wide16 b = t + 1 <= r ? PairSum(minus[t] + i, plus[t] + i) : Wide16{zero, zero};
      const __m256i weights = _mm256_set1_epi32(pairs[t / 2]);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a.lo, b.lo), weights));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a.lo, b.lo), weights));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(a.hi, b.hi), weights));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(a.hi, b.hi), weights));
    }
    // acc0..3: bytes 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31;
    // the in-half packs put them back in order.
    const __m256i q01 = _mm256_packs_epi32(quotient(acc0), quotient(acc1));
    const __m256i q23 = _mm256_packs_epi32(quotient(acc2), quotient(acc3));
    Store(out + i, _mm256_packus_epi16(q01, q23));
  }
  TapsLanes(center, minus, plus, w, r, d, i, n, out);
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

}  // namespace

void TapsRow_AVX2(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                  const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  if (d.reciprocal > 0.0f)
    TapsFor<true>(center, minus, plus, w, r, d, n, out);
  else
    TapsFor<false>(center, minus, plus, w, r, d, n, out);
}

namespace {

// Steps added per sweep over the row: as many rows as the registers hold.
// x86-64 has 16 vector registers; with the 8 of i686 GCC already spills
// the rows of a second step to the stack, so i686 takes one at a time.
#if defined(__x86_64__)
constexpr int32_t kSweep = 4;
#else
constexpr int32_t kSweep = 1;
#endif

// c (p - m) as one multiply-add of the byte pair (p, m) by (c, -c), for
// c <= 127: |c (p - m)| <= 32385, and every partial sum of the row's steps
// stays within 16 bits (the c add up to at most 128).
}  // namespace

void DeltaRow_AVX2(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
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
  // the order the unpacks leave them (per 32 lanes: 0-7, 16-23, then 8-15,
  // 24-31), so that only 2 kSweep rows are read at once; put in order at the
  // end.
  const size_t whole = n / 32 * 32;
  auto *sums = reinterpret_cast<__m256i *>(delta);
  for (size_t i = 0; i < whole; i += 32) {
    _mm256_storeu_si256(sums + i / 16, _mm256_setzero_si256());
    _mm256_storeu_si256(sums + i / 16 + 1, _mm256_setzero_si256());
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
    for (size_t i = 0; i < whole; i += 32) {
      __m256i lo = _mm256_loadu_si256(sums + i / 16);
      __m256i hi = _mm256_loadu_si256(sums + i / 16 + 1);
      for (int32_t t = 0; t < kSweep; ++t) {
        const __m256i a = Load(p[t] + i), b = Load(m[t] + i);
        const __m256i weights = _mm256_set1_epi16(weight[t]);
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights));
      }
      _mm256_storeu_si256(sums + i / 16, lo);
      _mm256_storeu_si256(sums + i / 16 + 1, hi);
    }
  }
  for (size_t i = 0; i < whole; i += 32) {
    const __m256i lo = _mm256_loadu_si256(sums + i / 16);
    const __m256i hi = _mm256_loadu_si256(sums + i / 16 + 1);
    _mm256_storeu_si256(sums + i / 16, _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(sums + i / 16 + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  const size_t i = whole;
  DeltaLanes(plus, minus, c, count, i, n, delta);
}

namespace {

inline __m256i LoadSums(const uint32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void StoreSums(uint32_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// Sums of lanes 0-7, 8-15, 16-23, 24-31 to 32 bytes in order.
inline __m256i PackInOrder(__m256i q0, __m256i q1, __m256i q2, __m256i q3) {
  // packs works within halves: give it (0-3, 8-11) and (4-7, 12-15).
  const __m256i a = _mm256_packs_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                                       _mm256_permute2x128_si256(q0, q1, 0x31));
  const __m256i b = _mm256_packs_epi32(_mm256_permute2x128_si256(q2, q3, 0x20),
                                       _mm256_permute2x128_si256(q2, q3, 0x31));
  // a and b: lanes 0-15 and 16-31 in order as 16 bits.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

}  // namespace

void AccumulateRow_AVX2(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                        uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i q[4];
    for (size_t g = 0; g < 4; ++g) {
      const __m256i step = _mm256_cvtepi16_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i + 8 * g)));
      uint32_t *s = sums + i + 8 * g;
      const __m256i v = _mm256_add_epi32(LoadSums(s), step);
      StoreSums(s, v);
      q[g] = Quotient(v, vd);
    }
    Store(out + i, PackInOrder(q[0], q[1], q[2], q[3]));
  }
  AccumulateLanes(sums, delta, d, i, n, out);
}

void DivideRow_AVX2(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    Store(out + i, PackInOrder(Quotient(LoadSums(sums + i), vd),
                               Quotient(LoadSums(sums + i + 8), vd),
                               Quotient(LoadSums(sums + i + 16), vd),
                               Quotient(LoadSums(sums + i + 24), vd)));
  DivideLanes(sums, d, i, n, out);
}

void ThresholdRow_AVX2(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                       uint8_t *mask) {
  const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
  const __m256i marked = _mm256_set1_epi8(static_cast<char>(128));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i o = Load(image + i), b = Load(blurred + i);
    const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(o, b), _mm256_subs_epu8(b, o));
    const __m256i reaches = _mm256_cmpeq_epi8(_mm256_max_epu8(diff, t), diff);  // diff >= t
    Store(mask + i, _mm256_and_si256(reaches, marked));
  }
  ThresholdLanes(image, blurred, threshold, i, n, mask);
}

namespace {

// (a * b) >> 7 in 16-bit lanes, for products of up to 23 bits whose shifted
// value fits 16 bits: bits 7..22 of the 32-bit product.
inline __m256i MulShift7(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, b), 9),
                         _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 7));
}

// v = (m s + o (128 - m)) >> 7 = o + ((m t) >> 7) with s = o + t,
// t = ((o - b) q) >> 7: |t| <= 1275 and |m t| <= 163200.
inline __m256i Mix16(__m256i o, __m256i b, __m256i m, __m256i q) {
  const __m256i t = MulShift7(_mm256_sub_epi16(o, b), q);
  return _mm256_add_epi16(o, MulShift7(m, t));
}

// The vector steps stop short of the last pixel, whose byte 3 is not read.
}  // namespace

void OpaqueRow_AVX2(const uint8_t *in, size_t pixels, uint8_t *out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t p = 0;
  for (; p + 8 < pixels; p += 8) Store(out + 4 * p, _mm256_or_si256(Load(in + 4 * p), alpha));
  OpaquePixels(in, p, pixels, out);
}

namespace {

// Eight pixels a step, up to but not including the last pixel (the plain
// code takes it, so nothing past its byte 2 is read); the results reach the
// image through stores of bytes 0..2 only.
}  // namespace

void MixRow_AVX2(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                 size_t pixels) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i qv = _mm256_set1_epi16(static_cast<int16_t>(q));
  size_t p = 0;
  for (; p + 8 < pixels; p += 8) {
    uint8_t *at = image + 4 * p;
    const __m256i o = Load(at), b = Load(blurred + 4 * p), m = Load(mask + 4 * p);
    // Unpacks and the pack stay within 128-bit halves: the order holds.
    const __m256i lo = Mix16(_mm256_unpacklo_epi8(o, zero), _mm256_unpacklo_epi8(b, zero),
                             _mm256_unpacklo_epi8(m, zero), qv);
    const __m256i hi = Mix16(_mm256_unpackhi_epi8(o, zero), _mm256_unpackhi_epi8(b, zero),
                             _mm256_unpackhi_epi8(m, zero), qv);
    const __m256i v = _mm256_packus_epi16(lo, hi);
    for (size_t h = 0; h < 2; ++h) {
      __m128i w = h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
      for (size_t k = 0; k < 4; ++k) {
        StorePixelColours(static_cast<uint32_t>(_mm_cvtsi128_si32(w)), at + 16 * h + 4 * k);
        w = _mm_srli_si128(w, 4);
      }
    }
  }
  MixPixels(image, blurred, mask, q, p, pixels);
}

}  // namespace avx2
}  // namespace pxfocus
