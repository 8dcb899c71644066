// The SSE2 row of f_HSVAdjust: four pixels at a time, every step the scalar
// row's operation in the same width and order (32-bit steps in packed
// floats, 64-bit steps in packed doubles), branches and sector choices as
// masks. Where a cheaper form is used it is exact, and the reason is given
// beside it. Of each pixel only bytes 0..2 are stored, and nothing past the
// last pixel's byte 2 is read; rows of fewer than four pixels go through the
// scalar row.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "hue_rows.h"

namespace pxhue {
namespace sse2 {
namespace {

// mask ? a : b, for masks of all ones or all zeros per lane.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// Lanes 0, 1 and lanes 2, 3 widened to 64-bit (exact).
inline __m128d Low(__m128 x) { return _mm_cvtps_pd(x); }
inline __m128d High(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }

// Two pairs of 64-bit values, each rounded to 32-bit, as one vector.
inline __m128 Round(__m128d low, __m128d high) {
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// x limited to 0..1 as the scalar code's x < 0 ? 0 : x < 1 ? x : 1.
// min(x, 1) is x < 1 ? x : 1 (a NaN gives 1); max(0, m) is 0 > m ? 0 : m,
// which keeps every other m bit for bit, -0 included.
inline __m128 LimitUnit(__m128 x) {
  return _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(x, _mm_set1_ps(1.0f)));
}

// Small non-negative integers (below 2^23) to floats without a conversion:
// n | 0x4B000000 is the float 2^23 + n, so subtracting 2^23 is exact.
inline __m128 SmallToFloat(__m128i n) {
  const __m128 k2p23 = _mm_set1_ps(8388608.0f);
  return _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(n, _mm_castps_si128(k2p23))), k2p23);
}

// A byte c scaled to 0..1 and then by 2^24, without a division. a = c *
// 0x010101 is exact as a float, and c / 255 = a / 2^24 * (1 + 2^-24 +
// 2^-48 + ...): the first two terms, added in 32-bit, give 2^24 times the
// scalar code's 64-bit quotient rounded to 32-bit for each of the 256 bytes
// (the path tests check all of them). The factor 2^24 is left on: a power
// of two changes no comparison and no rounding of a difference or of a
// quotient of two such values (all stay normal floats), so only v has to be
// brought back.
inline __m128 ScaleBytes2p24(__m128i c) {
  const __m128 a = _mm_mul_ps(SmallToFloat(c), _mm_set1_ps(65793.0f));
  return _mm_add_ps(a, _mm_mul_ps(a, _mm_set1_ps(0x1p-24f)));
}

// A channel result c, 0 <= c <= 1, to its byte: the scalar code's
// trunc(x) with x = c * 255 in 64-bit (x < 0 and x > 255 cannot occur). The
// product rounded to 32-bit truncates to the same integer for every float c
// from -0 to 1 (the path tests check all of them): the exact product never
// lies close enough below an integer to be rounded up to it.
inline __m128i ChannelBytes(__m128 c) {
  return _mm_cvttps_epi32(_mm_mul_ps(c, _mm_set1_ps(255.0f)));
}

struct Shift4 {
  explicit Shift4(const HueShift &shift)
      : hue(_mm_set1_ps(shift.hue)),
        saturation(_mm_set1_ps(shift.saturation)),
        value(_mm_set1_ps(shift.value)) {}
  __m128 hue, saturation, value;
};

// The first half of the work: four pixels, B | G << 8 | R << 16 | A << 24
// per lane, to RgbToHsv's h, s, v with the shifts applied and the hue
// brought into range as HsvToRgb's first step does.
struct Hsv4 {
  __m128 h, s, v;
};

inline Hsv4 ToHsv(__m128i pixels, const Shift4 &shift) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 b = ScaleBytes2p24(_mm_and_si128(pixels, byte));
  const __m128 g = ScaleBytes2p24(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
  const __m128 r = ScaleBytes2p24(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));

  // RgbToHsv on the channels times 2^24. Rules 2 to 5 by exact equalities,
  // red before green before blue; the difference and the range in 32-bit,
  // the rest in 64-bit.
  const __m128 max = _mm_max_ps(_mm_max_ps(r, g), b);
  const __m128 min = _mm_min_ps(_mm_min_ps(r, g), b);
  const __m128 max_is_r = _mm_cmpeq_ps(max, r);
  const __m128 max_is_g = _mm_cmpeq_ps(max, g);
  const __m128 diff =
      Select(max_is_r, _mm_sub_ps(g, b), Select(max_is_g, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
  // Rule 2 adds nothing; adding +0 to its result (never -0) changes no bit.
  const __m128 offset = Select(max_is_r, _mm_and_ps(_mm_cmplt_ps(g, b), _mm_set1_ps(360.0f)),
                               Select(max_is_g, _mm_set1_ps(120.0f), _mm_set1_ps(240.0f)));
  const __m128 range = _mm_sub_ps(max, min);
  // Rule 1, a grey (range 0): the rules above give diff 0 and offset 0, and
  // with the divisor raised to the least normal float the quotient is 0 and
  // h = 0. No other range is below 2^24 / 256, and each is kept.
  const __m128 tiny = _mm_set1_ps(0x1p-126f);
  const __m128 divisor = _mm_max_ps(range, tiny);
  const __m128d k60 = _mm_set1_pd(60.0);
  const __m128d h_low =
      _mm_add_pd(_mm_div_pd(_mm_mul_pd(Low(diff), k60), Low(divisor)), Low(offset));
  const __m128d h_high =
      _mm_add_pd(_mm_div_pd(_mm_mul_pd(High(diff), k60), High(divisor)), High(offset));
  __m128 h = Round(h_low, h_high);
  // s = range / max in 32-bit; for black (max 0, range 0) the same raised
  // divisor gives s = 0. No other max is below 2^24 / 256.
  __m128 s = _mm_div_ps(range, _mm_max_ps(max, tiny));

  // The shifts: one wrap of the hue, saturation and value limited to 0..1.
  const __m128 k360 = _mm_set1_ps(360.0f);
  const __m128 sum = _mm_add_ps(h, shift.hue);
  h = Select(_mm_cmpgt_ps(sum, k360), _mm_sub_ps(sum, k360), sum);
  s = LimitUnit(_mm_add_ps(s, shift.saturation));
  const __m128 v = LimitUnit(_mm_add_ps(_mm_mul_ps(max, _mm_set1_ps(0x1p-24f)), shift.value));

  // HsvToRgb: a negative hue plus 360, then 360 becomes 0.
  h = Select(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(k360, h), h);
  h = _mm_andnot_ps(_mm_cmpeq_ps(h, k360), h);
  return {h, s, v};
}

// The second half: the rest of HsvToRgb, to B | G << 8 | R << 16 per lane
// (the top byte 0).
inline __m128i ToColours(const Hsv4 &hsv) {
  const __m128 h = hsv.h, s = hsv.s, v = hsv.v;
  const __m128 k360 = _mm_set1_ps(360.0f);
  // The sector trunc(h) / 60 lies in 0..5 exactly when -60 < h < 360 (a NaN
  // fails both); any other sector gives black whatever its value, so there
  // it need not be formed. In range, trunc(h) is -59..359, and for 0..359
  // the division by 60 is (n * 1093) >> 16 (checked for all of them); -59..0
  // give sector 0, as they do from 0.
  const __m128 in_range = _mm_and_ps(_mm_cmpgt_ps(h, _mm_set1_ps(-60.0f)), _mm_cmplt_ps(h, k360));
  __m128i n = _mm_cvttps_epi32(h);
  n = _mm_andnot_si128(_mm_srai_epi32(n, 31), n);
  const __m128i i = _mm_mulhi_epu16(n, _mm_set1_epi32(1093));
  const __m128 f = _mm_sub_ps(_mm_div_ps(h, _mm_set1_ps(60.0f)), SmallToFloat(i));

  // p = v * (1 - s); the middle level is q = v * (1 - f * s) in odd sectors
  // and t = v * (1 - (1 - f) * s) in even ones. The part that differs,
  // f * s (32-bit, widened) or (1 - f) * s (64-bit), is chosen before the
  // steps they share; f * s and f are chosen first, so that only one of
  // them is widened.
  const __m128d one = _mm_set1_pd(1.0);
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(i, _mm_set1_epi32(1)), _mm_set1_epi32(1));
  const __m128 fs_or_f = Select(_mm_castsi128_ps(odd), _mm_mul_ps(f, s), f);
  const __m128d odd_low = _mm_castsi128_pd(_mm_unpacklo_epi32(odd, odd));
  const __m128d odd_high = _mm_castsi128_pd(_mm_unpackhi_epi32(odd, odd));
  const __m128d s_low = Low(s), s_high = High(s);
  const __m128d v_low = Low(v), v_high = High(v);
  const __m128d g_low = Low(fs_or_f), g_high = High(fs_or_f);
  const __m128d w_low = Select(odd_low, g_low, _mm_mul_pd(_mm_sub_pd(one, g_low), s_low));
  const __m128d w_high = Select(odd_high, g_high, _mm_mul_pd(_mm_sub_pd(one, g_high), s_high));
  const __m128 p =
      Round(_mm_mul_pd(v_low, _mm_sub_pd(one, s_low)), _mm_mul_pd(v_high, _mm_sub_pd(one, s_high)));
  const __m128 middle = Round(_mm_mul_pd(v_low, _mm_sub_pd(one, w_low)),
                              _mm_mul_pd(v_high, _mm_sub_pd(one, w_high)));

  // The three bytes, placed by sector; outside 0..5 no sector matches and
  // all three stay 0. In a sector 0..5, v and s lie in 0..1 and so does p;
  // t is negative for f < 0 (sector 0 only), and the scalar code's limits
  // are applied to the middle level.
  //   sector 0: R v, G t, B p   1: R q, G v, B p   2: R p, G v, B t
  //          3: R p, G q, B v   4: R t, G p, B v   5: R v, G p, B q
  const __m128i vb = ChannelBytes(v), mb = ChannelBytes(LimitUnit(middle)), pb = ChannelBytes(p);
  const __m128i sector = _mm_or_si128(_mm_and_si128(_mm_castps_si128(in_range), i),
                                      _mm_andnot_si128(_mm_castps_si128(in_range),
                                                       _mm_set1_epi32(6)));
  __m128i is[6];
  for (int k = 0; k < 6; ++k) is[k] = _mm_cmpeq_epi32(sector, _mm_set1_epi32(k));
  const auto pick = [&](int v1, int v2, int m1, int m2, int p1, int p2) {
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_or_si128(is[v1], is[v2]), vb),
                     _mm_and_si128(_mm_or_si128(is[m1], is[m2]), mb)),
        _mm_and_si128(_mm_or_si128(is[p1], is[p2]), pb));
  };
  const __m128i red = pick(0, 5, 1, 4, 2, 3);
  const __m128i green = pick(1, 2, 0, 3, 4, 5);
  const __m128i blue = pick(3, 4, 2, 5, 0, 1);
  return _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)), _mm_slli_epi32(red, 16));
}

// Four whole pixels, the last of which another pixel of the row follows:
// the load covers the fourth pixel's byte 3, whose value the work never uses.
inline __m128i LoadPixels(const uint8_t *px) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
}

// The row's last four pixels, read up to the last one's byte 2 and no
// further: bytes 0..7, then bytes 7..14 moved down by one, so that lane 3's
// top byte is 0.
inline __m128i LoadLastPixels(const uint8_t *px) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(px));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(px + 7));
  return _mm_unpacklo_epi64(low, _mm_srli_epi64(high, 8));
}

// Bytes 0..2 of `count` pixels from their colour words, B | G << 8 | R << 16,
// as one 16-bit and one 8-bit store each. Byte 3 is not written: no store
// covers it, so whatever another thread writes there during the call stays.
inline void PutColours(uint8_t *px, const uint32_t *colours, int32_t count) {
  for (int32_t k = 0; k < count; ++k, px += 4) {
    const uint32_t c = colours[k];
    const uint16_t bg = static_cast<uint16_t>(c);
    std::memcpy(px, &bg, 2);
    px[2] = static_cast<uint8_t>(c >> 16);
  }
}

// Pixels per run. The two halves of the work are done in turn over a run of
// pixels, through small buffers: each half alone is short enough for the
// processor to overlap many groups of four, where the whole chain of
// dependent steps per group (three divisions deep) would leave it waiting.
// A row's last run may be up to 3 pixels longer, so that it is never shorter
// than a group.
constexpr int32_t kRun = 64;
constexpr int32_t kRunMax = kRun + 3;

struct RunBuffers {
  float h[kRunMax], s[kRunMax], v[kRunMax];
  uint32_t colours[kRunMax];  // B | G << 8 | R << 16 of each pixel of a run
};

// One run of `run` pixels from pixel x. The first half also stores the
// colours of the run before (`done` pixels from `done_px`, a multiple of 4),
// which the divisions of this half leave room for; the second half leaves
// this run's colours in b.colours. In a row's last run (kLast) the last
// group is the row's last four pixels, which may overlap the group before:
// all of its loads come before any of its stores, so an overlapped pixel is
// worked from its own bytes twice, to the same colours.
template <bool kLast>
inline void AdjustRun(uint8_t *row, int32_t x, int32_t run, int32_t last, const Shift4 &shift,
                      uint8_t *done_px, int32_t done, RunBuffers &b) {
  int32_t k = 0;
  for (; k < run; k += 4) {
    const int32_t at = kLast && x + k > last ? last : x + k;
    const uint8_t *px = row + 4 * static_cast<ptrdiff_t>(at);
    const Hsv4 hsv = ToHsv(kLast && at == last ? LoadLastPixels(px) : LoadPixels(px), shift);
    _mm_storeu_ps(b.h + (at - x), hsv.h);
    _mm_storeu_ps(b.s + (at - x), hsv.s);
    _mm_storeu_ps(b.v + (at - x), hsv.v);
    if (k < done) PutColours(done_px + 4 * k, b.colours + k, 4);
  }
  for (; k < done; k += 4) PutColours(done_px + 4 * k, b.colours + k, 4);
  for (k = 0; k < run; k += 4) {
    const int32_t at = kLast && x + k > last ? last : x + k;
    const Hsv4 hsv{_mm_loadu_ps(b.h + (at - x)), _mm_loadu_ps(b.s + (at - x)),
                   _mm_loadu_ps(b.v + (at - x))};
    _mm_storeu_si128(reinterpret_cast<__m128i *>(b.colours + (at - x)), ToColours(hsv));
  }
}

}  // namespace

// Runs of kRun pixels from the left, the last run of a row taking the rest
// (4 to kRunMax pixels). Rows narrower than a group go through the scalar
// row.
void HsvAdjustRow_SSE2(uint8_t *row, int32_t width, const HueShift &shift) {
  if (width < 4) {
    c::HsvAdjustRow_C(row, width, shift);
    return;
  }
  const Shift4 shift4(shift);
  RunBuffers b;
  const int32_t last = width - 4;  // the first pixel of the row's last group
  int32_t x = 0, done = 0;
  uint8_t *done_px = row;
  for (; width - x > kRunMax; x += kRun) {
    AdjustRun<false>(row, x, kRun, last, shift4, done_px, done, b);
    done_px = row + 4 * static_cast<ptrdiff_t>(x);
    done = kRun;
  }
  AdjustRun<true>(row, x, width - x, last, shift4, done_px, done, b);
  PutColours(row + 4 * static_cast<ptrdiff_t>(x), b.colours, width - x);
}

}  // namespace sse2
}  // namespace pxhue
