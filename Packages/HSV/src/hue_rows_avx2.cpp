// The AVX2 row of f_HSVAdjust: eight pixels at a time, every step the scalar
// row's operation in the same width and order (32-bit steps in 8 floats,
// 64-bit steps in two halves of 4 doubles), branches as masks. Where a
// cheaper form is used it is exact, and the reason is given beside it. Of
// each pixel only bytes 0..2 are stored, and nothing past the last pixel's
// byte 2 is read; rows of fewer than eight pixels go through the SSE2 row.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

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

// x limited to 0..1 as the scalar code's x < 0 ? 0 : x < 1 ? x : 1.
// min(x, 1) is x < 1 ? x : 1 (a NaN gives 1); max(0, m) is 0 > m ? 0 : m,
// which keeps every other m bit for bit, -0 included.
inline __m256 LimitUnit(__m256 x) {
  return _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(x, _mm256_set1_ps(1.0f)));
}

// Small non-negative integers (below 2^23) to floats without a conversion:
// n | 0x4B000000 is the float 2^23 + n, so subtracting 2^23 is exact.
inline __m256 SmallToFloat(__m256i n) {
  const __m256 k2p23 = _mm256_set1_ps(8388608.0f);
  return _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(n, _mm256_castps_si256(k2p23))), k2p23);
}

// Bytes scaled to 0..1 and then by 2^24, each lane given as the byte
// repeated three times, c * 0x010101 (exact as a float). c / 255 = c *
// 0x010101 / 2^24 * (1 + 2^-24 + 2^-48 + ...), and the first two terms,
// added in 32-bit, give 2^24 times the scalar code's 64-bit quotient rounded
// to 32-bit for each of the 256 bytes (the path tests check all of them),
// without a division. The factor 2^24 is left on: a power of two changes no
// comparison and no rounding of a difference or of a quotient of two such
// values (all stay normal floats), so only v has to be brought back.
inline __m256 ScaleBytes2p24(__m256i c3) {
  const __m256 a = _mm256_cvtepi32_ps(c3);
  return _mm256_add_ps(a, _mm256_mul_ps(a, _mm256_set1_ps(0x1p-24f)));
}

// A channel result c, 0 <= c <= 1, to its byte: the scalar code's
// trunc(x) with x = c * 255 in 64-bit (x < 0 and x > 255 cannot occur). The
// product rounded to 32-bit truncates to the same integer for every float c
// from -0 to 1 (the path tests check all of them): the exact product never
// lies close enough below an integer to be rounded up to it.
inline __m256i ChannelBytes(__m256 c) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)));
}

struct Shift8 {
  explicit Shift8(const HueShift &shift)
      : hue(_mm256_set1_ps(shift.hue)),
        saturation(_mm256_set1_ps(shift.saturation)),
        value(_mm256_set1_ps(shift.value)) {}
  __m256 hue, saturation, value;
};

// For each sector, where the bytes of v, of the middle level (q or t) and of
// p, held in bytes 0, 1 and 2 of a lane, go in B, G, R (0x80: zero). Index 6
// is every sector outside 0..5, which gives black; byte 3 is left 0 (it is
// never stored).
//   sector 0: R v, G t, B p   1: R q, G v, B p   2: R p, G v, B t
//          3: R p, G q, B v   4: R t, G p, B v   5: R v, G p, B q
inline __m256i SectorOrders() {
  return _mm256_setr_epi32(static_cast<int>(0x80000102u), static_cast<int>(0x80010002u),
                           static_cast<int>(0x80020001u), static_cast<int>(0x80020100u),
                           static_cast<int>(0x80010200u), static_cast<int>(0x80000201u),
                           static_cast<int>(0x80808080u), static_cast<int>(0x80808080u));
}

// The first half of the work: eight pixels, B | G << 8 | R << 16 | A << 24
// per lane, to RgbToHsv's h, s, v with the shifts applied and the hue
// brought into range as HsvToRgb's first step does.
struct Hsv8 {
  __m256 h, s, v;
};

inline Hsv8 ToHsv(__m256i pixels, const Shift8 &shift) {
  // Byte c of each lane three times over, by one shuffle (-1: zero).
  const auto channel = [&](char c) {
    const char z = -1, c1 = char(c + 4), c2 = char(c + 8), c3 = char(c + 12);
    return _mm256_shuffle_epi8(
        pixels, _mm256_setr_epi8(c, c, c, z, c1, c1, c1, z, c2, c2, c2, z, c3, c3, c3, z, c, c, c,
                                 z, c1, c1, c1, z, c2, c2, c2, z, c3, c3, c3, z));
  };
  const __m256 b = ScaleBytes2p24(channel(0));
  const __m256 g = ScaleBytes2p24(channel(1));
  const __m256 r = ScaleBytes2p24(channel(2));

  // RgbToHsv on the channels times 2^24. Rules 2 to 5 by exact equalities,
  // red before green before blue; the difference and the range in 32-bit,
  // the rest in 64-bit.
  const __m256 max = _mm256_max_ps(_mm256_max_ps(r, g), b);
  const __m256 min = _mm256_min_ps(_mm256_min_ps(r, g), b);
  const __m256 max_is_r = Equal(max, r);
  const __m256 max_is_g = Equal(max, g);
  const __m256 diff = Select(max_is_r, _mm256_sub_ps(g, b),
                             Select(max_is_g, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
  // Rule 2 adds nothing; adding +0 to its result (never -0) changes no bit.
  const __m256 offset = Select(max_is_r, _mm256_and_ps(Less(g, b), _mm256_set1_ps(360.0f)),
                               Select(max_is_g, _mm256_set1_ps(120.0f), _mm256_set1_ps(240.0f)));
  const __m256 range = _mm256_sub_ps(max, min);
  // Rule 1, a grey (range 0): the rules above give diff 0 and offset 0, and
  // with the divisor raised to the least normal float the quotient is 0 and
  // h = 0. No other range is below 2^24 / 256, and each is kept.
  const __m256 tiny = _mm256_set1_ps(0x1p-126f);
  const __m256 divisor = _mm256_max_ps(range, tiny);
  const __m256d k60 = _mm256_set1_pd(60.0);
  const __m256d h_low =
      _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(Low(diff), k60), Low(divisor)), Low(offset));
  const __m256d h_high =
      _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(High(diff), k60), High(divisor)), High(offset));
  __m256 h = Round(h_low, h_high);
  // s = range / max in 32-bit; for black (max 0, range 0) the same raised
  // divisor gives s = 0. No other max is below 2^24 / 256.
  __m256 s = _mm256_div_ps(range, _mm256_max_ps(max, tiny));

  // The shifts: one wrap of the hue, saturation and value limited to 0..1.
  const __m256 k360 = _mm256_set1_ps(360.0f);
  const __m256 sum = _mm256_add_ps(h, shift.hue);
  h = Select(Greater(sum, k360), _mm256_sub_ps(sum, k360), sum);
  s = LimitUnit(_mm256_add_ps(s, shift.saturation));
  const __m256 v =
      LimitUnit(_mm256_add_ps(_mm256_mul_ps(max, _mm256_set1_ps(0x1p-24f)), shift.value));

  // HsvToRgb: a negative hue plus 360, then 360 becomes 0.
  h = Select(Less(h, _mm256_setzero_ps()), _mm256_add_ps(k360, h), h);
  h = _mm256_andnot_ps(Equal(h, k360), h);
  return {h, s, v};
}

// The second half: the rest of HsvToRgb, to B | G << 8 | R << 16 per lane
// (the top byte 0).
inline __m256i ToColours(const Hsv8 &hsv) {
  const __m256 h = hsv.h, s = hsv.s, v = hsv.v;
  const __m256 k360 = _mm256_set1_ps(360.0f);
  // The sector trunc(h) / 60 lies in 0..5 exactly when -60 < h < 360 (a NaN
  // fails both); any other sector gives black whatever its value, so there
  // it need not be formed. In range, trunc(h) is -59..359, and for 0..359
  // the division by 60 is (n * 1093) >> 16 (checked for all of them); -59..0
  // give sector 0, as they do from 0.
  const __m256 in_range = _mm256_and_ps(Greater(h, _mm256_set1_ps(-60.0f)), Less(h, k360));
  const __m256i n = _mm256_max_epi32(_mm256_cvttps_epi32(h), _mm256_setzero_si256());
  const __m256i i = _mm256_mulhi_epu16(n, _mm256_set1_epi32(1093));
  const __m256 f = _mm256_sub_ps(_mm256_div_ps(h, _mm256_set1_ps(60.0f)), SmallToFloat(i));

  // p = v * (1 - s); the middle level is q = v * (1 - f * s) in odd sectors
  // and t = v * (1 - (1 - f) * s) in even ones. The part that differs,
  // f * s (32-bit, widened) or (1 - f) * s (64-bit), is chosen before the
  // steps they share; f * s and f are chosen first, so that only one of
  // them is widened.
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(i, _mm256_set1_epi32(1)),
                                         _mm256_set1_epi32(1));
  const __m256 fs_or_f = Select(_mm256_castsi256_ps(odd), _mm256_mul_ps(f, s), f);
  const __m256d odd_low = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(odd)));
  const __m256d odd_high =
      _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(odd, 1)));
  const __m256d s_low = Low(s), s_high = High(s);
  const __m256d v_low = Low(v), v_high = High(v);
  const __m256d g_low = Low(fs_or_f), g_high = High(fs_or_f);
  const __m256d w_low =
      _mm256_blendv_pd(_mm256_mul_pd(_mm256_sub_pd(one, g_low), s_low), g_low, odd_low);
  const __m256d w_high =
      _mm256_blendv_pd(_mm256_mul_pd(_mm256_sub_pd(one, g_high), s_high), g_high, odd_high);
  const __m256 p = Round(_mm256_mul_pd(v_low, _mm256_sub_pd(one, s_low)),
                         _mm256_mul_pd(v_high, _mm256_sub_pd(one, s_high)));
  const __m256 middle = Round(_mm256_mul_pd(v_low, _mm256_sub_pd(one, w_low)),
                              _mm256_mul_pd(v_high, _mm256_sub_pd(one, w_high)));

  // The three bytes, then placed by sector. In a sector 0..5, v and s lie
  // in 0..1 and so does p; t is negative for f < 0 (sector 0 only), and the
  // scalar code's limits are applied to the middle level. Lanes outside
  // 0..5 are not used.
  const __m256i levels = _mm256_or_si256(
      _mm256_or_si256(ChannelBytes(v), _mm256_slli_epi32(ChannelBytes(LimitUnit(middle)), 8)),
      _mm256_slli_epi32(ChannelBytes(p), 16));
  const __m256i sector =
      _mm256_blendv_epi8(_mm256_set1_epi32(6), i, _mm256_castps_si256(in_range));
  // Lane k of a 128-bit half takes its bytes from bytes 4k .. 4k + 2.
  const __m256i lane_base = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0,
                                              0x04040404, 0x08080808, 0x0C0C0C0C);
  const __m256i order =
      _mm256_add_epi8(_mm256_permutevar8x32_epi32(SectorOrders(), sector), lane_base);
  return _mm256_shuffle_epi8(levels, order);
}

// Eight whole pixels, the last of which another pixel of the row follows:
// the load covers the eighth pixel's byte 3, whose value the work never uses.
inline __m256i LoadPixels(const uint8_t *px) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
}

// The row's last eight pixels, read up to the last one's byte 2 and no
// further: bytes 0..15, then bytes 15..30 moved down by one, so that lane
// 7's top byte is 0.
inline __m256i LoadLastPixels(const uint8_t *px) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 15));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), _mm_srli_si128(high, 1), 1);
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
// processor to overlap many groups of eight, where the whole chain of
// dependent steps per group (three divisions deep) would leave it waiting.
// A row's last run may be up to 7 pixels longer, so that it is never shorter
// than a group.
constexpr int32_t kRun = 64;
constexpr int32_t kRunMax = kRun + 7;

struct RunBuffers {
  float h[kRunMax], s[kRunMax], v[kRunMax];
  uint32_t colours[kRunMax];  // B | G << 8 | R << 16 of each pixel of a run
};

// One run of `run` pixels from pixel x. The first half also stores the
// colours of the run before (`done` pixels from `done_px`, a multiple of 8),
// which the divisions of this half leave room for; the second half leaves
// this run's colours in b.colours. In a row's last run (kLast) the last
// group is the row's last eight pixels, which may overlap the group before:
// all of its loads come before any of its stores, so an overlapped pixel is
// worked from its own bytes twice, to the same colours.
template <bool kLast>
inline void AdjustRun(uint8_t *row, int32_t x, int32_t run, int32_t last, const Shift8 &shift,
                      uint8_t *done_px, int32_t done, RunBuffers &b) {
  int32_t k = 0;
  for (; k < run; k += 8) {
    const int32_t at = kLast && x + k > last ? last : x + k;
    const uint8_t *px = row + 4 * static_cast<ptrdiff_t>(at);
    const Hsv8 hsv = ToHsv(kLast && at == last ? LoadLastPixels(px) : LoadPixels(px), shift);
    _mm256_storeu_ps(b.h + (at - x), hsv.h);
    _mm256_storeu_ps(b.s + (at - x), hsv.s);
    _mm256_storeu_ps(b.v + (at - x), hsv.v);
    if (k < done) PutColours(done_px + 4 * k, b.colours + k, 8);
  }
  for (; k < done; k += 8) PutColours(done_px + 4 * k, b.colours + k, 8);
  for (k = 0; k < run; k += 8) {
    const int32_t at = kLast && x + k > last ? last : x + k;
    const Hsv8 hsv{_mm256_loadu_ps(b.h + (at - x)), _mm256_loadu_ps(b.s + (at - x)),
                   _mm256_loadu_ps(b.v + (at - x))};
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(b.colours + (at - x)), ToColours(hsv));
  }
}

}  // namespace

// Runs of kRun pixels from the left, the last run of a row taking the rest
// (8 to kRunMax pixels). Rows narrower than a group go to the SSE2 row.
void HsvAdjustRow_AVX2(uint8_t *row, int32_t width, const HueShift &shift) {
  if (width < 8) {
    sse2::HsvAdjustRow_SSE2(row, width, shift);
    return;
  }
  const Shift8 shift8(shift);
  RunBuffers b;
  const int32_t last = width - 8;  // the first pixel of the row's last group
  int32_t x = 0, done = 0;
  uint8_t *done_px = row;
  for (; width - x > kRunMax; x += kRun) {
    AdjustRun<false>(row, x, kRun, last, shift8, done_px, done, b);
    done_px = row + 4 * static_cast<ptrdiff_t>(x);
    done = kRun;
  }
  AdjustRun<true>(row, x, width - x, last, shift8, done_px, done, b);
  PutColours(row + 4 * static_cast<ptrdiff_t>(x), b.colours, width - x);
}

}  // namespace avx2
}  // namespace pxhue
