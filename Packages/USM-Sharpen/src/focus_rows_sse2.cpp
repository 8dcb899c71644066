// The rows in SSE2: 16 lanes a step, 16-bit folded pairs and products,
// 32-bit sums, the quotient by a 32 x 32 -> 64-bit multiply and a shift.
#include <emmintrin.h>

#include "focus_rows.h"
#include "focus_rows_lanes.h"

namespace pxfocus {
namespace sse2 {
namespace {

inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store(uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// floor(n / S) in each 32-bit lane (n <= 255 S < 2^30; the quotient < 256).
inline __m128i IntQuotient(__m128i n, __m128i multiplier, __m128i shift) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, multiplier), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), multiplier), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// The divisor in vector registers: the reciprocal's three steps where it is
// exact, else the multiply and shift.
struct VecDivisor {
  explicit VecDivisor(const Divisor &d)
      : use_float(d.reciprocal > 0.0f),
        reciprocal(_mm_set1_ps(d.reciprocal)),
        multiplier(_mm_set1_epi32(static_cast<int32_t>(d.multiplier))),
        shift(_mm_cvtsi32_si128(static_cast<int32_t>(d.shift))) {}
  bool use_float;
  __m128 reciprocal;
  __m128i multiplier;
  __m128i shift;
};

inline __m128i Quotient(__m128i n, const VecDivisor &d) {
  if (d.use_float) return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), d.reciprocal));
  return IntQuotient(n, d.multiplier, d.shift);
}

// Four vectors of 32-bit quotients (lanes 0-3, 4-7, 8-11, 12-15) as 16 bytes.
inline __m128i PackQuotients(__m128i q0, __m128i q1, __m128i q2, __m128i q3) {
  return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
}

// The taps of a radius known when compiled (kR >= 0: the loop over the
// taps unrolls) or given (kR < 0), with the reciprocal (kFloat) or the
// multiply and shift.
template <int kR, bool kFloat>
void TapsBody(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
              const uint16_t *w, int32_t given_r, const Divisor &d, size_t n, uint8_t *out) {
  const int32_t r = kR >= 0 ? kR : given_r;
  const __m128i zero = _mm_setzero_si128();
  const VecDivisor vd(d);
  const auto quotient = [&vd](__m128i v) {
    return kFloat ? _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), vd.reciprocal))
                  : IntQuotient(v, vd.multiplier, vd.shift);
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    // Taps t and t + 1 (t = 0 the centre, t = k the pair -k, +k) side by
    // side in 16-bit lanes, so one multiply-add gives both products' sum.
    for (int32_t t = 0; t <= r; t += 2) {
      __m128i a_lo, a_hi, b_lo = zero, b_hi = zero;
      if (t == 0) {
        const __m128i c = Load(center + i);
        a_lo = _mm_unpacklo_epi8(c, zero);
        a_hi = _mm_unpackhi_epi8(c, zero);
      } else {
        const __m128i m = Load(minus[t - 1] + i), p = Load(plus[t - 1] + i);
        a_lo = _mm_add_epi16(_mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(p, zero));
        a_hi = _mm_add_epi16(_mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(p, zero));
      }
      int32_t pair = w[t];
      if (t + 1 <= r) {
        const __m128i m = Load(minus[t] + i), p = Load(plus[t] + i);
        b_lo = _mm_add_epi16(_mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(p, zero));
        b_hi = _mm_add_epi16(_mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(p, zero));
        pair |= int32_t{w[t + 1]} << 16;
      }
      const __m128i weights = _mm_set1_epi32(pair);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a_lo, b_lo), weights));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a_lo, b_lo), weights));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(a_hi, b_hi), weights));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(a_hi, b_hi), weights));
    }
    Store(out + i, PackQuotients(quotient(acc0), quotient(acc1), quotient(acc2),
                                 quotient(acc3)));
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

void TapsRow_SSE2(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                  const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  if (d.reciprocal > 0.0f)
    TapsFor<true>(center, minus, plus, w, r, d, n, out);
  else
    TapsFor<false>(center, minus, plus, w, r, d, n, out);
}

namespace {

// Steps added per sweep over the row: as many rows as the registers hold
// (x86-64 has 16 vector registers and more pointers to spare than i686).
#if defined(__x86_64__)
constexpr int32_t kSweep = 4;
#else
constexpr int32_t kSweep = 2;
#endif

// kSweep steps at a time over the whole row, the sums kept in `delta`, so
// that only 2 kSweep rows are read at once.
}  // namespace

void DeltaRow_SSE2(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                   int32_t count, size_t n, int16_t *delta) {
  const __m128i zero = _mm_setzero_si128();
  const size_t whole = n / 16 * 16;
  auto *sums = reinterpret_cast<__m128i *>(delta);
  for (size_t i = 0; i < whole; i += 8) _mm_storeu_si128(sums + i / 8, zero);
  for (int32_t j = 0; j < count; j += kSweep) {
    const int32_t steps = count - j < kSweep ? count - j : kSweep;
    __m128i weights[kSweep];
    const uint8_t *p[kSweep], *m[kSweep];
    for (int32_t t = 0; t < kSweep; ++t) {
      // Missing steps repeat the first with weight 0.
      const int32_t at = t < steps ? j + t : j;
      weights[t] = _mm_set1_epi16(t < steps ? c[at] : 0);
      p[t] = plus[at];
      m[t] = minus[at];
    }
    for (size_t i = 0; i < whole; i += 16) {
      __m128i lo = _mm_loadu_si128(sums + i / 8);
      __m128i hi = _mm_loadu_si128(sums + i / 8 + 1);
      for (int32_t t = 0; t < kSweep; ++t) {
        const __m128i a = Load(p[t] + i), b = Load(m[t] + i);
        const __m128i d_lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i d_hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(d_lo, weights[t]));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(d_hi, weights[t]));
      }
      _mm_storeu_si128(sums + i / 8, lo);
      _mm_storeu_si128(sums + i / 8 + 1, hi);
    }
  }
  DeltaLanes(plus, minus, c, count, whole, n, delta);
}

namespace {

inline __m128i LoadSums(const uint32_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

}  // namespace

void AccumulateRow_SSE2(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                        uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (size_t h = 0; h < 2; ++h) {
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i + 8 * h));
      // Sign-extended 16-bit steps.
      const __m128i d_lo = _mm_srai_epi32(_mm_unpacklo_epi16(dv, dv), 16);
      const __m128i d_hi = _mm_srai_epi32(_mm_unpackhi_epi16(dv, dv), 16);
      uint32_t *s = sums + i + 8 * h;
      const __m128i s_lo = _mm_add_epi32(LoadSums(s), d_lo);
      const __m128i s_hi = _mm_add_epi32(LoadSums(s + 4), d_hi);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s), s_lo);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(s + 4), s_hi);
      q[2 * h] = Quotient(s_lo, vd);
      q[2 * h + 1] = Quotient(s_hi, vd);
    }
    Store(out + i, PackQuotients(q[0], q[1], q[2], q[3]));
  }
  AccumulateLanes(sums, delta, d, i, n, out);
}

void DivideRow_SSE2(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  const VecDivisor vd(d);
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    Store(out + i, PackQuotients(Quotient(LoadSums(sums + i), vd),
                                 Quotient(LoadSums(sums + i + 4), vd),
                                 Quotient(LoadSums(sums + i + 8), vd),
                                 Quotient(LoadSums(sums + i + 12), vd)));
  DivideLanes(sums, d, i, n, out);
}

void ThresholdRow_SSE2(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                       uint8_t *mask) {
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
  const __m128i marked = _mm_set1_epi8(static_cast<char>(128));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i o = Load(image + i), b = Load(blurred + i);
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(o, b), _mm_subs_epu8(b, o));
    const __m128i reaches = _mm_cmpeq_epi8(_mm_max_epu8(diff, t), diff);  // diff >= t
    Store(mask + i, _mm_and_si128(reaches, marked));
  }
  ThresholdLanes(image, blurred, threshold, i, n, mask);
}

namespace {

// (a * b) >> 7 in 16-bit lanes, for products of up to 23 bits whose shifted
// value fits 16 bits: bits 7..22 of the 32-bit product.
inline __m128i MulShift7(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 9),
                      _mm_srli_epi16(_mm_mullo_epi16(a, b), 7));
}

// v = (m s + o (128 - m)) >> 7 = o + ((m t) >> 7) with s = o + t,
// t = ((o - b) q) >> 7: |t| <= 1275 and |m t| <= 163200.
inline __m128i Mix16(__m128i o, __m128i b, __m128i m, __m128i q) {
  const __m128i t = MulShift7(_mm_sub_epi16(o, b), q);
  return _mm_add_epi16(o, MulShift7(m, t));
}

// The vector steps stop short of the last pixel, whose byte 3 is not read.
}  // namespace

void OpaqueRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t p = 0;
  for (; p + 4 < pixels; p += 4) Store(out + 4 * p, _mm_or_si128(Load(in + 4 * p), alpha));
  OpaquePixels(in, p, pixels, out);
}

namespace {

// Four pixels a step, up to but not including the last pixel (the plain code
// takes it, so nothing past its byte 2 is read); the results reach the
// image through stores of bytes 0..2 only.
}  // namespace

void MixRow_SSE2(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                 size_t pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i qv = _mm_set1_epi16(static_cast<int16_t>(q));
  size_t p = 0;
  for (; p + 4 < pixels; p += 4) {
    uint8_t *at = image + 4 * p;
    const __m128i o = Load(at), b = Load(blurred + 4 * p), m = Load(mask + 4 * p);
    const __m128i lo = Mix16(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(b, zero),
                             _mm_unpacklo_epi8(m, zero), qv);
    const __m128i hi = Mix16(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(b, zero),
                             _mm_unpackhi_epi8(m, zero), qv);
    __m128i w = _mm_packus_epi16(lo, hi);
    for (size_t k = 0; k < 4; ++k) {
      StorePixelColours(static_cast<uint32_t>(_mm_cvtsi128_si32(w)), at + 4 * k);
      w = _mm_srli_si128(w, 4);
    }
  }
  MixPixels(image, blurred, mask, q, p, pixels);
}

}  // namespace sse2
}  // namespace pxfocus
