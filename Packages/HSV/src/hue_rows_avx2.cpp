// The AVX2 row of f_HSVAdjust: the SSE2 row's steps eight pixels at a time
// (32-bit steps in 8 floats, 64-bit steps in two halves of 4 doubles). The
// last width % 8 pixels go through the SSE2 row.
#include <immintrin.h>
#include <string.h>

#include "hue_rows.h"

namespace pxhue {
namespace avx2 {
namespace {

// mask ? a : b, for masks of all ones or all zeros per lane.
inline __m256 Select(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }

inline __m256 Less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 Greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline __m256 Equal(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }

// Lanes 0..3 and lanes 4..7 widened to 64-bit (exact).
inline __m256d Low(__m256 x) { return _mm256_cvtps_pd(_mm256_castps256_ps128(x)); }
inline __m256d High(__m256 x) { return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)); }

// Two sets of four 64-bit values, each rounded to 32-bit, as one vector.
inline __m256 Round(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// x limited to 0..1 by the ordered comparisons x < 0 and x < 1: a NaN fails
// both and gives 1.
inline __m256 LimitUnit(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 below_one = Select(Less(x, one), x, one);
  return _mm256_andnot_ps(Less(x, _mm256_setzero_ps()), below_one);
}

// A channel result to a byte per lane: c * 255 in 64-bit, limited to 0..255
// (the minimum first, which gives 255 for a NaN, as the ordered comparison
// of the scalar code does), truncated toward zero.
inline __m256d Level(__m256d c) {
  const __m256d k255 = _mm256_set1_pd(255.0);
  return _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(c, k255), k255), _mm256_setzero_pd());
}
inline __m256i ChannelBytes(__m256 c) {
  const __m128i low = _mm256_cvttpd_epi32(Level(Low(c)));
  const __m128i high = _mm256_cvttpd_epi32(Level(High(c)));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

struct Shift8 {
  explicit Shift8(const HueShift &shift)
      : hue(_mm256_set1_ps(shift.hue)),
        saturation(_mm256_set1_ps(shift.saturation)),
        value(_mm256_set1_ps(shift.value)) {}
  __m256 hue, saturation, value;
};

// Eight pixels, B | G << 8 | R << 16 | A << 24 per lane, to their adjusted
// B | G << 8 | R << 16 (the top byte is not used).
inline __m256i AdjustPixels(__m256i pixels, const Shift8 &shift) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 B = _mm256_cvtepi32_ps(_mm256_and_si256(pixels, byte));
  const __m256 G = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte));
  const __m256 R = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte));

  // RgbToHsv. The 32-bit quotient of a byte by 255 equals the 64-bit
  // quotient rounded to 32-bit for each of the 256 bytes (the path tests
  // prove it), so one packed float division gives the scalar code's r, g, b.
  const __m256 k255 = _mm256_set1_ps(255.0f);
  const __m256 r = _mm256_div_ps(R, k255);
  const __m256 g = _mm256_div_ps(G, k255);
  const __m256 b = _mm256_div_ps(B, k255);
  const __m256 max = _mm256_max_ps(_mm256_max_ps(r, g), b);
  const __m256 min = _mm256_min_ps(_mm256_min_ps(r, g), b);

  // Rules 2 to 5 by exact equalities, red before green before blue; the
  // difference and the range in 32-bit, the rest in 64-bit.
  const __m256 max_is_r = Equal(max, r);
  const __m256 max_is_g = _mm256_andnot_ps(max_is_r, Equal(max, g));
  const __m256 diff = Select(max_is_r, _mm256_sub_ps(g, b),
                             Select(max_is_g, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
  // Rule 2 adds nothing; adding +0 to its result (never -0) changes no bit.
  const __m256 offset = Select(max_is_r, _mm256_and_ps(Less(g, b), _mm256_set1_ps(360.0f)),
                               Select(max_is_g, _mm256_set1_ps(120.0f), _mm256_set1_ps(240.0f)));
  const __m256 range = _mm256_sub_ps(max, min);
  const __m256d k60 = _mm256_set1_pd(60.0);
  const __m256d h_low =
      _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(Low(diff), k60), Low(range)), Low(offset));
  const __m256d h_high =
      _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(High(diff), k60), High(range)), High(offset));
  // Rule 1, a grey: h = 0 (its 0 / 0 above is dropped).
  __m256 h = _mm256_andnot_ps(Equal(max, min), Round(h_low, h_high));
  // s = 0 for black, else range / max in 32-bit.
  __m256 s = _mm256_andnot_ps(Equal(max, _mm256_setzero_ps()), _mm256_div_ps(range, max));
  __m256 v = max;

  // The shifts: one wrap of the hue, saturation and value limited to 0..1.
  const __m256 k360 = _mm256_set1_ps(360.0f);
  const __m256 sum = _mm256_add_ps(h, shift.hue);
  h = Select(Greater(sum, k360), _mm256_sub_ps(sum, k360), sum);
  s = LimitUnit(_mm256_add_ps(s, shift.saturation));
  v = LimitUnit(_mm256_add_ps(v, shift.value));

  // HsvToRgb: a negative hue plus 360, then 360 becomes 0.
  h = Select(Less(h, _mm256_setzero_ps()), _mm256_add_ps(k360, h), h);
  h = _mm256_andnot_ps(Equal(h, k360), h);
  // The sector trunc(h) / 60 lies in 0..5 exactly when -60 < h < 360 (a NaN
  // fails both), and there it counts the multiples of 60 up to h; any other
  // sector gives black whatever its value, so it need not be formed.
  const __m256 in_range = _mm256_and_ps(Greater(h, _mm256_set1_ps(-60.0f)), Less(h, k360));
  __m256i i = _mm256_setzero_si256();
  for (int k = 1; k <= 5; ++k)
    i = _mm256_sub_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(
                                h, _mm256_set1_ps(60.0f * static_cast<float>(k)), _CMP_GE_OQ)));
  const __m256 f = _mm256_sub_ps(_mm256_div_ps(h, _mm256_set1_ps(60.0f)), _mm256_cvtepi32_ps(i));
  const __m256 fs = _mm256_mul_ps(f, s);

  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d s_low = Low(s), s_high = High(s);
  const __m256d v_low = Low(v), v_high = High(v);
  const __m256d f_low = Low(f), f_high = High(f);
  const __m256 p = Round(_mm256_mul_pd(v_low, _mm256_sub_pd(one, s_low)),
                         _mm256_mul_pd(v_high, _mm256_sub_pd(one, s_high)));
  const __m256 q = Round(_mm256_mul_pd(v_low, _mm256_sub_pd(one, Low(fs))),
                         _mm256_mul_pd(v_high, _mm256_sub_pd(one, High(fs))));
  const __m256 t = Round(
      _mm256_mul_pd(v_low, _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f_low), s_low))),
      _mm256_mul_pd(v_high, _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f_high), s_high))));

  // Channel results by sector; outside 0..5 all three stay 0.
  __m256 sector[6];
  for (int k = 0; k < 6; ++k)
    sector[k] =
        _mm256_and_ps(in_range, _mm256_castsi256_ps(_mm256_cmpeq_epi32(i, _mm256_set1_epi32(k))));
  const __m256 red = _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(_mm256_or_ps(sector[0], sector[5]), v),
                                               _mm256_and_ps(sector[1], q)),
                                  _mm256_or_ps(_mm256_and_ps(_mm256_or_ps(sector[2], sector[3]), p),
                                               _mm256_and_ps(sector[4], t)));
  const __m256 green =
      _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(sector[0], t),
                                _mm256_and_ps(_mm256_or_ps(sector[1], sector[2]), v)),
                   _mm256_or_ps(_mm256_and_ps(sector[3], q),
                                _mm256_and_ps(_mm256_or_ps(sector[4], sector[5]), p)));
  const __m256 blue =
      _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(_mm256_or_ps(sector[0], sector[1]), p),
                                _mm256_and_ps(sector[2], t)),
                   _mm256_or_ps(_mm256_and_ps(_mm256_or_ps(sector[3], sector[4]), v),
                                _mm256_and_ps(sector[5], q)));

  return _mm256_or_si256(
      _mm256_or_si256(ChannelBytes(blue), _mm256_slli_epi32(ChannelBytes(green), 8)),
      _mm256_slli_epi32(ChannelBytes(red), 16));
}

// Bytes 0..2 of each of eight pixels; byte 3 is not stored to.
inline void StoreColours(uint8_t *px, __m256i colours) {
  alignas(32) uint32_t c[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(c), colours);
  for (int k = 0; k < 8; ++k, px += 4) {
    const auto bg = static_cast<uint16_t>(c[k]);
    memcpy(px, &bg, 2);
    px[2] = static_cast<uint8_t>(c[k] >> 16);
  }
}

}  // namespace

void HsvAdjustRow_AVX2(uint8_t *row, int32_t width, const HueShift &shift) {
  const Shift8 shift8(shift);
  uint8_t *px = row;
  int32_t x = 0;
  for (; x <= width - 8; x += 8, px += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
    StoreColours(px, AdjustPixels(pixels, shift8));
  }
  if (x < width) sse2::HsvAdjustRow_SSE2(px, width - x, shift);
}

}  // namespace avx2
}  // namespace pxhue
