// The SSE2 row of f_HSVAdjust: four pixels at a time, every step the scalar
// row's operation in the same width and order (32-bit steps in packed
// floats, 64-bit steps in packed doubles), branches and sector choices as
// masks. The last width % 4 pixels go through the scalar row.
#include <emmintrin.h>
#include <string.h>

#include "hue_rows.h"

namespace pxhue {
namespace sse2 {
namespace {

// mask ? a : b, for masks of all ones or all zeros per lane.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Lanes 0, 1 and lanes 2, 3 widened to 64-bit (exact).
inline __m128d Low(__m128 x) { return _mm_cvtps_pd(x); }
inline __m128d High(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }

// Two pairs of 64-bit values, each rounded to 32-bit, as one vector.
inline __m128 Round(__m128d low, __m128d high) {
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// x limited to 0..1 by the ordered comparisons x < 0 and x < 1: a NaN fails
// both and gives 1.
inline __m128 LimitUnit(__m128 x) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 below_one = Select(_mm_cmplt_ps(x, one), x, one);
  return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), below_one);
}

// A channel result to a byte per lane: c * 255 in 64-bit, limited to 0..255
// (the minimum first, which gives 255 for a NaN, as the ordered comparison
// of the scalar code does), truncated toward zero.
inline __m128d Level(__m128d c) {
  const __m128d k255 = _mm_set1_pd(255.0);
  return _mm_max_pd(_mm_min_pd(_mm_mul_pd(c, k255), k255), _mm_setzero_pd());
}
inline __m128i ChannelBytes(__m128 c) {
  const __m128i low = _mm_cvttpd_epi32(Level(Low(c)));
  const __m128i high = _mm_cvttpd_epi32(Level(High(c)));
  return _mm_unpacklo_epi64(low, high);
}

struct Shift4 {
  explicit Shift4(const HueShift &shift)
      : hue(_mm_set1_ps(shift.hue)),
        saturation(_mm_set1_ps(shift.saturation)),
        value(_mm_set1_ps(shift.value)) {}
  __m128 hue, saturation, value;
};

// Four pixels, B | G << 8 | R << 16 | A << 24 per lane, to their adjusted
// B | G << 8 | R << 16 (the top byte is not used).
inline __m128i AdjustPixels(__m128i pixels, const Shift4 &shift) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 B = _mm_cvtepi32_ps(_mm_and_si128(pixels, byte));
  const __m128 G = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
  const __m128 R = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));

  // RgbToHsv. The 32-bit quotient of a byte by 255 equals the 64-bit
  // quotient rounded to 32-bit for each of the 256 bytes (the path tests
  // prove it), so one packed float division gives the scalar code's r, g, b.
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128 r = _mm_div_ps(R, k255);
  const __m128 g = _mm_div_ps(G, k255);
  const __m128 b = _mm_div_ps(B, k255);
  const __m128 max = _mm_max_ps(_mm_max_ps(r, g), b);
  const __m128 min = _mm_min_ps(_mm_min_ps(r, g), b);

  // Rules 2 to 5 by exact equalities, red before green before blue; the
  // difference and the range in 32-bit, the rest in 64-bit.
  const __m128 max_is_r = _mm_cmpeq_ps(max, r);
  const __m128 max_is_g = _mm_andnot_ps(max_is_r, _mm_cmpeq_ps(max, g));
  const __m128 diff =
      Select(max_is_r, _mm_sub_ps(g, b), Select(max_is_g, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
  // Rule 2 adds nothing; adding +0 to its result (never -0) changes no bit.
  const __m128 offset = Select(max_is_r, _mm_and_ps(_mm_cmplt_ps(g, b), _mm_set1_ps(360.0f)),
                               Select(max_is_g, _mm_set1_ps(120.0f), _mm_set1_ps(240.0f)));
  const __m128 range = _mm_sub_ps(max, min);
  const __m128d k60 = _mm_set1_pd(60.0);
  const __m128d h_low = _mm_add_pd(_mm_div_pd(_mm_mul_pd(Low(diff), k60), Low(range)), Low(offset));
  const __m128d h_high =
      _mm_add_pd(_mm_div_pd(_mm_mul_pd(High(diff), k60), High(range)), High(offset));
  // Rule 1, a grey: h = 0 (its 0 / 0 above is dropped).
  __m128 h = _mm_andnot_ps(_mm_cmpeq_ps(max, min), Round(h_low, h_high));
  // s = 0 for black, else range / max in 32-bit.
  __m128 s = _mm_andnot_ps(_mm_cmpeq_ps(max, _mm_setzero_ps()), _mm_div_ps(range, max));
  __m128 v = max;

  // The shifts: one wrap of the hue, saturation and value limited to 0..1.
  const __m128 k360 = _mm_set1_ps(360.0f);
  const __m128 sum = _mm_add_ps(h, shift.hue);
  h = Select(_mm_cmpgt_ps(sum, k360), _mm_sub_ps(sum, k360), sum);
  s = LimitUnit(_mm_add_ps(s, shift.saturation));
  v = LimitUnit(_mm_add_ps(v, shift.value));

  // HsvToRgb: a negative hue plus 360, then 360 becomes 0.
  h = Select(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(k360, h), h);
  h = _mm_andnot_ps(_mm_cmpeq_ps(h, k360), h);
  // The sector trunc(h) / 60 lies in 0..5 exactly when -60 < h < 360 (a NaN
  // fails both), and there it counts the multiples of 60 up to h; any other
  // sector gives black whatever its value, so it need not be formed.
  const __m128 in_range = _mm_and_ps(_mm_cmpgt_ps(h, _mm_set1_ps(-60.0f)), _mm_cmplt_ps(h, k360));
  __m128i i = _mm_setzero_si128();
  for (int k = 1; k <= 5; ++k)
    i = _mm_sub_epi32(
        i, _mm_castps_si128(_mm_cmpge_ps(h, _mm_set1_ps(60.0f * static_cast<float>(k)))));
  const __m128 f = _mm_sub_ps(_mm_div_ps(h, _mm_set1_ps(60.0f)), _mm_cvtepi32_ps(i));
  const __m128 fs = _mm_mul_ps(f, s);

  const __m128d one = _mm_set1_pd(1.0);
  const __m128d s_low = Low(s), s_high = High(s);
  const __m128d v_low = Low(v), v_high = High(v);
  const __m128d f_low = Low(f), f_high = High(f);
  const __m128 p =
      Round(_mm_mul_pd(v_low, _mm_sub_pd(one, s_low)), _mm_mul_pd(v_high, _mm_sub_pd(one, s_high)));
  const __m128 q = Round(_mm_mul_pd(v_low, _mm_sub_pd(one, Low(fs))),
                         _mm_mul_pd(v_high, _mm_sub_pd(one, High(fs))));
  const __m128 t =
      Round(_mm_mul_pd(v_low, _mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, f_low), s_low))),
            _mm_mul_pd(v_high, _mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, f_high), s_high))));

  // Channel results by sector; outside 0..5 all three stay 0.
  __m128 sector[6];
  for (int k = 0; k < 6; ++k)
    sector[k] = _mm_and_ps(in_range, _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_set1_epi32(k))));
  const __m128 red = _mm_or_ps(
      _mm_or_ps(_mm_and_ps(_mm_or_ps(sector[0], sector[5]), v), _mm_and_ps(sector[1], q)),
      _mm_or_ps(_mm_and_ps(_mm_or_ps(sector[2], sector[3]), p), _mm_and_ps(sector[4], t)));
  const __m128 green = _mm_or_ps(
      _mm_or_ps(_mm_and_ps(sector[0], t), _mm_and_ps(_mm_or_ps(sector[1], sector[2]), v)),
      _mm_or_ps(_mm_and_ps(sector[3], q), _mm_and_ps(_mm_or_ps(sector[4], sector[5]), p)));
  const __m128 blue = _mm_or_ps(
      _mm_or_ps(_mm_and_ps(_mm_or_ps(sector[0], sector[1]), p), _mm_and_ps(sector[2], t)),
      _mm_or_ps(_mm_and_ps(_mm_or_ps(sector[3], sector[4]), v), _mm_and_ps(sector[5], q)));

  return _mm_or_si128(_mm_or_si128(ChannelBytes(blue), _mm_slli_epi32(ChannelBytes(green), 8)),
                      _mm_slli_epi32(ChannelBytes(red), 16));
}

// Bytes 0..2 of each of four pixels; byte 3 is not stored to.
inline void StoreColours(uint8_t *px, __m128i colours) {
  for (int k = 0; k < 4; ++k, px += 4) {
    const auto c = static_cast<uint32_t>(_mm_cvtsi128_si32(colours));
    const auto bg = static_cast<uint16_t>(c);
    memcpy(px, &bg, 2);
    px[2] = static_cast<uint8_t>(c >> 16);
    colours = _mm_srli_si128(colours, 4);
  }
}

}  // namespace

void HsvAdjustRow_SSE2(uint8_t *row, int32_t width, const HueShift &shift) {
  const Shift4 shift4(shift);
  uint8_t *px = row;
  int32_t x = 0;
  for (; x <= width - 4; x += 4, px += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
    StoreColours(px, AdjustPixels(pixels, shift4));
  }
  if (x < width) HsvAdjustRow_C(px, width - x, shift);
}

}  // namespace sse2
}  // namespace pxhue
