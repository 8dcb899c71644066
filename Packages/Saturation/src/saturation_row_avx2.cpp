// The AVX2 row of f_Saturation: eight pixels per step, the arithmetic of the
// SSE2 row (whose comment says why it is exact) on 256-bit vectors, in the
// same blocks. Every shuffle stays inside a 128-bit lane, so each lane holds
// four whole pixels from the load to the store. The pixels past the last
// group of eight go to the SSE2 row.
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

// S = delta * 128 / D per lane, for 0 <= delta <= D, 1 <= D <= 255, as a
// whole number in float.
inline __m256 PixelSaturation(__m256i delta, __m256i D) {
  const __m256 scaled_D = _mm256_mul_ps(_mm256_cvtepi32_ps(D), _mm256_set1_ps(1.0f / 128.0f));
  return _mm256_round_ps(_mm256_div_ps(_mm256_cvtepi32_ps(delta), scaled_D),
                         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// 16384 / d per lane, for d = 1..128 held in float.
inline __m256i FactorQuotient(__m256 d) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(16384.0f), d));
}

template <int shift>
inline __m256i MoveChannels(__m256i chi, __m256i Lw, __m256i mul) {
  const __m256i c = _mm256_srli_epi16(chi, 8);
  const __m256i a =
      _mm256_sub_epi16(shift == 8 ? chi : _mm256_srli_epi16(chi, 8 - shift), Lw);
  return _mm256_add_epi16(c, _mm256_mulhi_epi16(a, mul));
}

// Byte shuffles (the same in both lanes) that spread L * 256 or the factor
// of each pixel's 32-bit lane over that pixel's four channel words, for
// pixels 0, 1 and 2, 3 of a lane; alpha's factor is 0. L * 256 is byte 1 of
// sum * 128 put in the high byte of a word.
struct Spreads {
  __m256i L01, L23, F01, F23;
};

inline Spreads MakeSpreads() {
  return Spreads{
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(-1, 1, -1, 1, -1, 1, -1, 1, -1, 5, -1, 5, -1, 5, -1, 5)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(-1, 9, -1, 9, -1, 9, -1, 9, -1, 13, -1, 13, -1, 13, -1, 13)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1))};
}

// The factors of eight pixels at a positive k: per pixel lane sum * 128 and
// 2F, 2F being 0 for a grey.
struct Factors {
  __m256i sum128, F2;
};

inline Factors FactorsPositive(const uint8_t *px, __m256 c0) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  __m256i mn, mx;
  MinMax(v, &mn, &mx);
  const __m256i delta = _mm256_sub_epi32(mx, mn);
  const __m256i sum = _mm256_add_epi32(mx, mn);
  const __m256i D = _mm256_max_epi16(
      _mm256_min_epi16(sum, _mm256_sub_epi32(_mm256_set1_epi32(510), sum)),
      _mm256_set1_epi32(1));
  const __m256 d = _mm256_max_ps(PixelSaturation(delta, D), c0);
  const __m256i q = FactorQuotient(d);
  const __m256i F2 = _mm256_sub_epi32(_mm256_add_epi32(q, q), _mm256_set1_epi32(256));
  const __m256i grey = _mm256_cmpeq_epi32(delta, _mm256_setzero_si256());
  return Factors{_mm256_slli_epi32(sum, 7), _mm256_andnot_si256(grey, F2)};
}

// Eight greys (or pixels of F = 0, which stay as they are) are not stored.
inline void ApplyPositive(uint8_t *px, const Factors &f, const Spreads &sp) {
  if (_mm256_testz_si256(f.F2, f.F2)) return;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  const __m256i lo = MoveChannels<8>(_mm256_unpacklo_epi8(zero, v),
                                     _mm256_shuffle_epi8(f.sum128, sp.L01),
                                     _mm256_shuffle_epi8(f.F2, sp.F01));
  const __m256i hi = MoveChannels<8>(_mm256_unpackhi_epi8(zero, v),
                                     _mm256_shuffle_epi8(f.sum128, sp.L23),
                                     _mm256_shuffle_epi8(f.F2, sp.F23));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), _mm256_packus_epi16(lo, hi));
}

inline void StepNegative(uint8_t *px, __m256i k4, const Spreads &sp) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  __m256i mn, mx;
  MinMax(v, &mn, &mx);
  const __m256i delta = _mm256_sub_epi32(mx, mn);
  if (_mm256_testz_si256(delta, delta)) return;
  // L * 128: L * 256, spread as for a positive k, shifted right by one.
  // (c - L) * 256 would wrap at c - L = 128, which a negative F does not
  // turn into 0.
  const __m256i sum128 = _mm256_slli_epi32(_mm256_add_epi32(mx, mn), 7);
  const __m256i lo = MoveChannels<7>(_mm256_unpacklo_epi8(zero, v),
                                     _mm256_srli_epi16(_mm256_shuffle_epi8(sum128, sp.L01), 1), k4);
  const __m256i hi = MoveChannels<7>(_mm256_unpackhi_epi8(zero, v),
                                     _mm256_srli_epi16(_mm256_shuffle_epi8(sum128, sp.L23), 1), k4);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), _mm256_packus_epi16(lo, hi));
}

}  // namespace

void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  const int32_t whole = width - width % 8;
  uint8_t *px = row;
  int32_t x = 0;
  const Spreads sp = MakeSpreads();
  if (k > 0) {
    const __m256 c0 = _mm256_set1_ps(k < 128 ? static_cast<float>(128 - k) : 1.0f);
    constexpr int32_t kGroups = 8;  // 64 pixels per block
    Factors factors[kGroups];
    for (; x + 8 * kGroups <= whole; x += 8 * kGroups, px += 32 * kGroups) {
      for (int32_t i = 0; i < kGroups; ++i) factors[i] = FactorsPositive(px + 32 * i, c0);
      for (int32_t i = 0; i < kGroups; ++i) ApplyPositive(px + 32 * i, factors[i], sp);
    }
    for (; x < whole; x += 8, px += 32) ApplyPositive(px, FactorsPositive(px, c0), sp);
  } else {
    const int16_t k4 = static_cast<int16_t>(4 * k);
    const __m256i mul =
        _mm256_setr_epi16(k4, k4, k4, 0, k4, k4, k4, 0, k4, k4, k4, 0, k4, k4, k4, 0);
    for (; x < whole; x += 8, px += 32) StepNegative(px, mul, sp);
  }
  sse2::SaturationRow_SSE2(px, width - whole, k);
}

void PixelSaturations_AVX2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    const __m256 q =
        PixelSaturation(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(delta + i)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(D + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(S + i), _mm256_cvttps_epi32(q));
  }
}

void FactorQuotients_AVX2(const int32_t *d, int32_t *q, int32_t count) {
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    const __m256i di = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + i), FactorQuotient(_mm256_cvtepi32_ps(di)));
  }
}

}  // namespace avx2
}  // namespace pxvivid
