// The AVX2 row of f_Saturation: eight pixels per step, the arithmetic of the
// SSE2 row (whose comment says why it is exact) on 256-bit vectors. Every
// shuffle stays inside a 128-bit lane, so each lane holds four whole pixels
// from the load to the store. The pixels past the last group of eight go to
// the SSE2 row.
#include <immintrin.h>

#include "saturation_row.h"

namespace pxvivid {
namespace avx2 {
namespace {

inline void MinMax(__m256i v, __m256i *mn, __m256i *mx) {
  const __m256i low_byte = _mm256_set1_epi32(0xFF);
  const __m256i g = _mm256_srli_epi32(v, 8);
  const __m256i r = _mm256_srli_epi32(v, 16);
  *mx = _mm256_and_si256(_mm256_max_epu8(_mm256_max_epu8(v, g), r), low_byte);
  *mn = _mm256_and_si256(_mm256_min_epu8(_mm256_min_epu8(v, g), r), low_byte);
}

template <int shift>
inline __m256i MoveChannels(__m256i chi, __m256i Lw, __m256i mul) {
  const __m256i c = _mm256_srli_epi16(chi, 8);
  const __m256i a =
      _mm256_sub_epi16(shift == 8 ? chi : _mm256_srli_epi16(chi, 8 - shift), Lw);
  return _mm256_add_epi16(c, _mm256_mulhi_epi16(a, mul));
}

// Byte shuffles (the same in both lanes) that spread word 0 (L) or word 1
// (the factor) of each pixel's 32-bit lane over that pixel's four channel
// words, for pixels 0, 1 and 2, 3 of a lane; alpha's factor is 0.
struct Spreads {
  __m256i L01, L23, F01, F23;
};

inline Spreads MakeSpreads() {
  return Spreads{
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(2, 3, 2, 3, 2, 3, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(10, 11, 10, 11, 10, 11, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1))};
}

inline void StepPositive(uint8_t *px, __m256i c0, const Spreads &sp) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  __m256i mn, mx;
  MinMax(v, &mn, &mx);
  const __m256i delta = _mm256_sub_epi32(mx, mn);
  if (_mm256_testz_si256(delta, delta)) return;  // eight greys: not stored
  const __m256i sum = _mm256_add_epi32(mx, mn);
  const __m256i D = _mm256_max_epi16(
      _mm256_min_epi16(sum, _mm256_sub_epi32(_mm256_set1_epi32(510), sum)),
      _mm256_set1_epi32(1));
  const __m256i S = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(delta, 7)), _mm256_cvtepi32_ps(D)));
  const __m256i d = _mm256_max_epi16(S, c0);
  const __m256i F = _mm256_sub_epi32(
      _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(16384.0f), _mm256_cvtepi32_ps(d))),
      _mm256_set1_epi32(128));
  // Per pixel lane: word 0 = L * 256 (sum * 128 without its low bits),
  // word 1 = 2F.
  const __m256i X = _mm256_or_si256(
      _mm256_and_si256(_mm256_slli_epi32(sum, 7), _mm256_set1_epi32(0xFF00)),
      _mm256_slli_epi32(F, 17));
  const __m256i lo = MoveChannels<8>(_mm256_unpacklo_epi8(zero, v),
                                     _mm256_shuffle_epi8(X, sp.L01), _mm256_shuffle_epi8(X, sp.F01));
  const __m256i hi = MoveChannels<8>(_mm256_unpackhi_epi8(zero, v),
                                     _mm256_shuffle_epi8(X, sp.L23), _mm256_shuffle_epi8(X, sp.F23));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), _mm256_packus_epi16(lo, hi));
}

inline void StepNegative(uint8_t *px, __m256i k4, const Spreads &sp) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  __m256i mn, mx;
  MinMax(v, &mn, &mx);
  const __m256i delta = _mm256_sub_epi32(mx, mn);
  if (_mm256_testz_si256(delta, delta)) return;
  // Word 0 of each pixel lane: L * 128.
  const __m256i X = _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(mx, mn), 1), 7);
  const __m256i lo =
      MoveChannels<7>(_mm256_unpacklo_epi8(zero, v), _mm256_shuffle_epi8(X, sp.L01), k4);
  const __m256i hi =
      MoveChannels<7>(_mm256_unpackhi_epi8(zero, v), _mm256_shuffle_epi8(X, sp.L23), k4);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), _mm256_packus_epi16(lo, hi));
}

}  // namespace

void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  const int32_t whole = width - width % 8;
  uint8_t *px = row;
  const Spreads sp = MakeSpreads();
  if (k > 0) {
    const __m256i c0 = _mm256_set1_epi32(k < 128 ? 128 - k : 1);
    for (int32_t x = 0; x < whole; x += 8, px += 32) StepPositive(px, c0, sp);
  } else {
    const int16_t k4 = static_cast<int16_t>(4 * k);
    const __m256i mul = _mm256_setr_epi16(k4, k4, k4, 0, k4, k4, k4, 0, k4, k4, k4, 0, k4, k4, k4, 0);
    for (int32_t x = 0; x < whole; x += 8, px += 32) StepNegative(px, mul, sp);
  }
  sse2::SaturationRow_SSE2(px, width - whole, k);
}

}  // namespace avx2
}  // namespace pxvivid
