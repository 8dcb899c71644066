// The SSE2 row of f_Saturation: four pixels per step, the same integer
// arithmetic as SaturationRow_C.
//
// The per-pixel values (min, max, sum, S, F) sit one pixel per 32-bit lane;
// the per-channel step sits one channel per 16-bit lane. Two facts make the
// vector form exact:
// - Both divisions are single-precision divisions truncated toward zero.
//   For delta * 128 / D with 0 <= delta <= D <= 255 and for 16384 / d with
//   1 <= d <= 128, a quotient that is not an integer lies at least 1 / D
//   (resp. 1 / d) below the next integer, far more than the half ulp a
//   correctly rounded division can add below 128 (resp. 16384); an integer
//   quotient is exact. So the truncated float quotient is the integer one
//   (a test checks every pair).
// - floor((c - L) * F / 128) is the high half of a 16 x 16-bit product:
//   ((c - L) * 256) * (2F) >> 16 for a positive amount (only c - L = 128,
//   which wraps, has F = 0: min 0 and max 255), and ((c - L) * 128) * (4k)
//   >> 16 for a negative one. The sum with c fits 16 bits, and the
//   saturating pack clamps it to 0..255.
// Grey pixels have c = L in all three channels and alpha gets a zero factor,
// so those bytes are stored back as read.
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

// c + floor((c - L) * F / 128) for the eight channels of two pixels, from
// the channels times 256 (chi), L times 2^shift per channel and the
// multiplier per channel (F * 2^(9 - shift)).
template <int shift>
inline __m128i MoveChannels(__m128i chi, __m128i Lw, __m128i mul) {
  const __m128i c = _mm_srli_epi16(chi, 8);
  const __m128i a = _mm_sub_epi16(shift == 8 ? chi : _mm_srli_epi16(chi, 8 - shift), Lw);
  return _mm_add_epi16(c, _mm_mulhi_epi16(a, mul));
}

// Four pixels at a positive k; c0 = the smallest divisor, 128 - k (1 for
// k = 128, where d = S = 0 is taken as 1). Four greys are not stored.
inline void StepPositive(uint8_t *px, __m128i c0) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  __m128i mn, mx;
  MinMax(v, &mn, &mx);
  const __m128i delta = _mm_sub_epi32(mx, mn);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(delta, zero)) == 0xFFFF) return;
  const __m128i sum = _mm_add_epi32(mx, mn);
  // The lanes hold 0..510, so the 16-bit min and max act on 32-bit lanes.
  // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
  const __m128i D = _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi32(_mm_set1_epi32(510), sum)),
                                  _mm_set1_epi32(1));
  const __m128i S = _mm_cvttps_epi32(
      _mm_div_ps(_mm_cvtepi32_ps(_mm_slli_epi32(delta, 7)), _mm_cvtepi32_ps(D)));
  // d = S if k + S >= 128, else 128 - k: the larger of the two.
  const __m128i d = _mm_max_epi16(S, c0);
  const __m128i F = _mm_sub_epi32(
      _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(16384.0f), _mm_cvtepi32_ps(d))),
      _mm_set1_epi32(128));
  const __m128i L = _mm_srli_epi32(sum, 1);
  // 16-bit words L0..L3, 2F0..2F3, then spread over each pixel's channels;
  // alpha's factor is 0.
  const __m128i P = _mm_packs_epi32(L, _mm_slli_epi32(F, 1));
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
  if (k > 0) {
    const __m128i c0 = _mm_set1_epi32(k < 128 ? 128 - k : 1);
    for (int32_t x = 0; x < whole; x += 4, px += 16) StepPositive(px, c0);
  } else {
    const int16_t k4 = static_cast<int16_t>(4 * k);
    const __m128i mul = _mm_setr_epi16(k4, k4, k4, 0, k4, k4, k4, 0);
    for (int32_t x = 0; x < whole; x += 4, px += 16) StepNegative(px, mul);
  }
  SaturationRow_C(px, width - whole, k);
}

}  // namespace sse2
}  // namespace pxvivid
