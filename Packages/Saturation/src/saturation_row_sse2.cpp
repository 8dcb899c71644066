// The SSE2 row of f_Saturation: four pixels per step, the same integer
// arithmetic as SaturationRow_C.
//
// The per-pixel values (min, max, sum, S, F) sit one pixel per 32-bit lane;
// the per-channel step sits one channel per 16-bit lane. Two facts make the
// vector form exact:
// - Both divisions are single-precision divisions truncated toward zero.
//   S = delta * 128 / D is delta / (D / 128): D / 128 is exact in float, so
//   this is the correctly rounded quotient of delta * 128 by D. For it with
//   0 <= delta <= D <= 255, and for 16384 / d with 1 <= d <= 128, a quotient
//   that is not an integer lies at least 1 / D (resp. 1 / d) below the next
//   integer, far more than the half ulp a correctly rounded division can add
//   below 128 (resp. 16384); an integer quotient is exact. So the truncated
//   float quotient is the integer one (a test runs PixelSaturations_SSE2 and
//   FactorQuotients_SSE2 over every pair).
// - floor((c - L) * F / 128) is the high half of a 16 x 16-bit product:
//   ((c - L) * 256) * (2F) >> 16 for a positive amount (only c - L = 128,
//   which wraps, has F = 0: min 0 and max 255), and ((c - L) * 128) * (4k)
//   >> 16 for a negative one. The sum with c fits 16 bits, and the
//   saturating pack clamps it to 0..255.
// Grey pixels have c = L in all three channels and alpha gets a zero factor,
// so those bytes are stored back as read.
//
// A positive amount takes the row in blocks: first the factors of a block's
// pixels, then their channels. The two divisions form a long chain of
// latency; kept apart from the channel step, the chains of many pixels are
// in flight at once.
#include <emmintrin.h>

#include "saturation_row.h"

namespace pxvivid {
namespace sse2 {
namespace {

// Per 32-bit lane: the smallest and largest of bytes 0..2.
inline void MinMax(__m128i v, __m128i *mn, __m128i *mx) {
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128i g = _mm_srli_epi32(v, 8);
  const __m128i r = _mm_srli_epi32(v, 16);
  *mx = _mm_and_si128(_mm_max_epu8(_mm_max_epu8(v, g), r), low_byte);
  *mn = _mm_and_si128(_mm_min_epu8(_mm_min_epu8(v, g), r), low_byte);
}

// S = delta * 128 / D per lane, for 0 <= delta <= D, 1 <= D <= 255.
inline __m128i PixelSaturation(__m128i delta, __m128i D) {
  const __m128 scaled_D = _mm_mul_ps(_mm_cvtepi32_ps(D), _mm_set1_ps(1.0f / 128.0f));
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(delta), scaled_D));
}

// 16384 / d per lane, for 1 <= d <= 128.
inline __m128i FactorQuotient(__m128i d) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(16384.0f), _mm_cvtepi32_ps(d)));
}

// c + floor((c - L) * F / 128) for the eight channels of two pixels, from
// the channels times 256 (chi), L times 2^shift per channel and the
// multiplier per channel (F * 2^(9 - shift)).
template <int shift>
inline __m128i MoveChannels(__m128i chi, __m128i Lw, __m128i mul) {
  const __m128i c = _mm_srli_epi16(chi, 8);
  const __m128i a = _mm_sub_epi16(shift == 8 ? chi : _mm_srli_epi16(chi, 8 - shift), Lw);
  return _mm_add_epi16(c, _mm_mulhi_epi16(a, mul));
}

// The factors of four pixels at a positive k, as 16-bit words L0..L3 and
// 2F0..2F3; 2F is 0 for a grey. c0 = the smallest divisor, 128 - k (1 for
// k = 128, where d = S = 0 is taken as 1).
inline __m128i FactorsPositive(const uint8_t *px, __m128i c0) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  __m128i mn, mx;
  MinMax(v, &mn, &mx);
  const __m128i delta = _mm_sub_epi32(mx, mn);
  const __m128i sum = _mm_add_epi32(mx, mn);
  // The lanes hold 0..510, so the 16-bit min and max act on 32-bit lanes.
  // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
  const __m128i D = _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi32(_mm_set1_epi32(510), sum)),
                                  _mm_set1_epi32(1));
  const __m128i S = PixelSaturation(delta, D);
  // d = S if k + S >= 128, else 128 - k: the larger of the two.
  const __m128i d = _mm_max_epi16(S, c0);
  const __m128i q = FactorQuotient(d);
  const __m128i F2 = _mm_sub_epi32(_mm_add_epi32(q, q), _mm_set1_epi32(256));
  const __m128i grey = _mm_cmpeq_epi32(delta, _mm_setzero_si128());
  return _mm_packs_epi32(_mm_srli_epi32(sum, 1), _mm_andnot_si128(grey, F2));
}

// Moves the channels of four pixels by their factors from FactorsPositive.
// Four greys (or pixels of F = 0, which stay as they are) are not stored.
inline void ApplyPositive(uint8_t *px, __m128i P) {
  const __m128i zero = _mm_setzero_si128();
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_unpackhi_epi64(P, P), zero)) == 0xFFFF) return;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  // L0..L3 times 256 and 2F0..2F3, spread over each pixel's channels; alpha's
  // factor is 0.
  const __m128i Lw = _mm_slli_epi16(_mm_unpacklo_epi16(P, P), 8);
  const __m128i Fw = _mm_unpackhi_epi16(P, P);
  const __m128i Fz = _mm_and_si128(Fw, _mm_set1_epi32(0xFFFF));
  const __m128i lo = MoveChannels<8>(_mm_unpacklo_epi8(zero, v), _mm_unpacklo_epi32(Lw, Lw),
                                     _mm_unpacklo_epi32(Fw, Fz));
  const __m128i hi = MoveChannels<8>(_mm_unpackhi_epi8(zero, v), _mm_unpackhi_epi32(Lw, Lw),
                                     _mm_unpackhi_epi32(Fw, Fz));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(px), _mm_packus_epi16(lo, hi));
}

// Four pixels at a negative k: F = k for every pixel; k4 holds 4k in the
// colour channels' words and 0 in alpha's.
inline void StepNegative(uint8_t *px, __m128i k4) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  __m128i mn, mx;
  MinMax(v, &mn, &mx);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(mx, mn)) == 0xFFFF) return;
  // (c - L) * 128 lies in -16256..16384 and fits a signed word.
  const __m128i L = _mm_srli_epi32(_mm_add_epi32(mx, mn), 1);
  const __m128i P = _mm_packs_epi32(L, L);
  const __m128i Lw = _mm_slli_epi16(_mm_unpacklo_epi16(P, P), 7);
  const __m128i lo =
      MoveChannels<7>(_mm_unpacklo_epi8(zero, v), _mm_unpacklo_epi32(Lw, Lw), k4);
  const __m128i hi =
      MoveChannels<7>(_mm_unpackhi_epi8(zero, v), _mm_unpackhi_epi32(Lw, Lw), k4);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(px), _mm_packus_epi16(lo, hi));
}

}  // namespace

void SaturationRow_SSE2(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  const int32_t whole = width - width % 4;
  uint8_t *px = row;
  int32_t x = 0;
  if (k > 0) {
    const __m128i c0 = _mm_set1_epi32(k < 128 ? 128 - k : 1);
    constexpr int32_t kGroups = 16;  // 64 pixels per block
    __m128i factors[kGroups];
    for (; x + 4 * kGroups <= whole; x += 4 * kGroups, px += 16 * kGroups) {
      for (int32_t i = 0; i < kGroups; ++i) factors[i] = FactorsPositive(px + 16 * i, c0);
      for (int32_t i = 0; i < kGroups; ++i) ApplyPositive(px + 16 * i, factors[i]);
    }
    for (; x < whole; x += 4, px += 16) ApplyPositive(px, FactorsPositive(px, c0));
  } else {
    const int16_t k4 = static_cast<int16_t>(4 * k);
    const __m128i mul = _mm_setr_epi16(k4, k4, k4, 0, k4, k4, k4, 0);
    for (; x < whole; x += 4, px += 16) StepNegative(px, mul);
  }
  SaturationRow_C(px, width - whole, k);
}

void PixelSaturations_SSE2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    const __m128i q = PixelSaturation(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(D + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(S + i), q);
  }
}

void FactorQuotients_SSE2(const int32_t *d, int32_t *q, int32_t count) {
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    const __m128i r = FactorQuotient(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q + i), r);
  }
}

}  // namespace sse2
}  // namespace pxvivid
