// The vector row of f_HSVAdjust, written once over the operations of
// hue_simd.h (V128, V256, V512) and compiled by each instruction set's file
// for its own type. Every step is the scalar row's operation in the same width
// and order (32-bit steps in F lanes, 64-bit steps in two halves of D lanes),
// branches and sector choices as masks. Where a cheaper form is used it is
// exact, and the reason is given beside it. Internal linkage throughout.
#ifndef PXHUE_HUE_ROWS_SIMD_H
#define PXHUE_HUE_ROWS_SIMD_H

#include <cstddef>
#include <cstring>

#include "hue_rows.h"
#include "hue_simd.h"

namespace pxhue {
namespace {

// x limited to 0..1 as the scalar code's x < 0 ? 0 : x < 1 ? x : 1.
// min(x, 1) is x < 1 ? x : 1 (a NaN gives 1); max(0, m) is 0 > m ? 0 : m,
// which keeps every other m bit for bit, -0 included.
template <class V>
inline typename V::F LimitUnit(typename V::F x) {
  return V::Max(V::Zero(), V::Min(x, V::Set(1.0f)));
}

// A channel result c, 0 <= c <= 1, to its byte: the scalar code's
// trunc(x) with x = c * 255 in 64-bit (x < 0 and x > 255 cannot occur). The
// product rounded to 32-bit truncates to the same integer for every float c
// from -0 to 1 (the path tests check all of them): the exact product never
// lies close enough below an integer to be rounded up to it.
template <class V>
inline typename V::I ChannelBytes(typename V::F c) {
  return V::Truncate(V::Mul(c, V::Set(255.0f)));
}

template <class V>
struct ShiftV {
  explicit ShiftV(const HueShift &shift)
      : hue(V::Set(shift.hue)), saturation(V::Set(shift.saturation)), value(V::Set(shift.value)) {}
  typename V::F hue, saturation, value;
};

template <class V>
struct HsvV {
  typename V::F h, s, v;
};

// The first half of the work: kLanes pixels, B | G << 8 | R << 16 | A << 24
// per lane (the top byte unused), to RgbToHsv's h, s, v with the shifts
// applied and the hue brought into range as HsvToRgb's first step does.
template <class V>
inline HsvV<V> ToHsv(typename V::I pixels, const ShiftV<V> &shift) {
  using F = typename V::F;
  using D = typename V::D;
  using M = typename V::M;
  // A byte c scaled to 0..1 and then by 2^24, without a division. a = c *
  // 0x010101 is exact as a float, and c / 255 = a / 2^24 * (1 + 2^-24 +
  // 2^-48 + ...): the first two terms, added in 32-bit, give 2^24 times the
  // scalar code's 64-bit quotient rounded to 32-bit for each of the 256
  // bytes (the path tests check all of them). The factor 2^24 is left on: a
  // power of two changes no comparison and no rounding of a difference or of
  // a quotient of two such values (all stay normal floats), so only v has to
  // be brought back.
  F b, g, r;
  V::Channels(pixels, b, g, r);
  const F k2m24 = V::Set(0x1p-24f);
  b = V::Add(b, V::Mul(b, k2m24));
  g = V::Add(g, V::Mul(g, k2m24));
  r = V::Add(r, V::Mul(r, k2m24));

  // RgbToHsv on the channels times 2^24. Rules 2 to 5 by exact equalities,
  // red before green before blue; the difference and the range in 32-bit,
  // the rest in 64-bit.
  const F max = V::Max(V::Max(r, g), b);
  const F min = V::Min(V::Min(r, g), b);
  const M max_is_r = V::Equal(max, r);
  const M max_is_g = V::Equal(max, g);
  const F diff =
      V::Select(max_is_r, V::Sub(g, b), V::Select(max_is_g, V::Sub(b, r), V::Sub(r, g)));
  // Rule 2 adds nothing; adding +0 to its result (never -0) changes no bit.
  const F offset = V::Select(max_is_r, V::Keep(V::Less(g, b), V::Set(360.0f)),
                             V::Select(max_is_g, V::Set(120.0f), V::Set(240.0f)));
  const F range = V::Sub(max, min);
  // Rule 1, a grey (range 0): the rules above give diff 0 and offset 0, and
  // with the divisor raised to the least normal float the quotient is 0 and
  // h = 0. No other range is below 2^24 / 256, and each is kept.
  const F tiny = V::Set(0x1p-126f);
  const F divisor = V::Max(range, tiny);
  const D k60 = V::SetD(60.0);
  const D h_low = V::AddD(V::DivD(V::MulD(V::Low(diff), k60), V::Low(divisor)), V::Low(offset));
  const D h_high =
      V::AddD(V::DivD(V::MulD(V::High(diff), k60), V::High(divisor)), V::High(offset));
  F h = V::Join(h_low, h_high);
  // s = range / max in 32-bit; for black (max 0, range 0) the same raised
  // divisor gives s = 0. No other max is below 2^24 / 256.
  F s = V::Div(range, V::Max(max, tiny));

  // The shifts: one wrap of the hue, saturation and value limited to 0..1.
  const F k360 = V::Set(360.0f);
  const F sum = V::Add(h, shift.hue);
  h = V::Select(V::Greater(sum, k360), V::Sub(sum, k360), sum);
  s = LimitUnit<V>(V::Add(s, shift.saturation));
  const F v = LimitUnit<V>(V::Add(V::Mul(max, k2m24), shift.value));

  // HsvToRgb: a negative hue plus 360, then 360 becomes 0.
  h = V::Select(V::Less(h, V::Zero()), V::Add(k360, h), h);
  h = V::Drop(V::Equal(h, k360), h);
  return {h, s, v};
}

// The second half: the rest of HsvToRgb, to B | G << 8 | R << 16 per lane
// (the top byte 0).
template <class V>
inline typename V::I ToColours(const HsvV<V> &hsv) {
  using F = typename V::F;
  using D = typename V::D;
  using I = typename V::I;
  using M = typename V::M;
  using DM = typename V::DM;
  const F h = hsv.h, s = hsv.s, v = hsv.v;
  // The sector trunc(h) / 60 lies in 0..5 exactly when -60 < h < 360 (a NaN
  // fails both); any other sector gives black whatever its value, so there
  // it need not be formed. In range, trunc(h) is -59..359, and for 0..359
  // the division by 60 is (n * 1093) >> 16 (checked for all of them); -59..0
  // give sector 0, as they do from 0.
  const M in_range = V::And(V::Greater(h, V::Set(-60.0f)), V::Less(h, V::Set(360.0f)));
  const I i = V::Div60(V::ZeroNegative(V::Truncate(h)));
  const F f = V::Sub(V::Div(h, V::Set(60.0f)), V::SmallToFloat(i));

  // p = v * (1 - s); the middle level is q = v * (1 - f * s) in odd sectors
  // and t = v * (1 - (1 - f) * s) in even ones. The part that differs,
  // f * s (32-bit, widened) or (1 - f) * s (64-bit), is chosen before the
  // steps they share; f * s and f are chosen first, so that only one of
  // them is widened.
  const D one = V::SetD(1.0);
  const M odd = V::Odd(i);
  const F fs_or_f = V::Select(odd, V::Mul(f, s), f);
  const DM odd_low = V::LowMask(odd), odd_high = V::HighMask(odd);
  const D s_low = V::Low(s), s_high = V::High(s);
  const D v_low = V::Low(v), v_high = V::High(v);
  const D g_low = V::Low(fs_or_f), g_high = V::High(fs_or_f);
  const D w_low = V::SelectD(odd_low, g_low, V::MulD(V::SubD(one, g_low), s_low));
  const D w_high = V::SelectD(odd_high, g_high, V::MulD(V::SubD(one, g_high), s_high));
  const F p = V::Join(V::MulD(v_low, V::SubD(one, s_low)), V::MulD(v_high, V::SubD(one, s_high)));
  const F middle =
      V::Join(V::MulD(v_low, V::SubD(one, w_low)), V::MulD(v_high, V::SubD(one, w_high)));

  // The three bytes, placed by sector; outside 0..5 all three are 0. In a
  // sector 0..5, v and s lie in 0..1 and so does p; t is negative for f < 0
  // (sector 0 only), and the scalar code's limits are applied to the middle
  // level.
  return V::Colours(ChannelBytes<V>(v), ChannelBytes<V>(LimitUnit<V>(middle)),
                    ChannelBytes<V>(p), i, in_range);
}

// Pixels per run. The two halves of the work are done in turn over a run of
// pixels, through small buffers: each half alone is short enough for the
// processor to overlap many groups, where the whole chain of dependent steps
// per group (three divisions deep) would leave it waiting.
template <size_t kPixels>
struct RunBuffersOf {
  float h[kPixels], s[kPixels], v[kPixels];
  uint32_t colours[kPixels];  // B | G << 8 | R << 16 of each pixel of a run
};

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

// The row for sets without byte-masked stores (SSE2, AVX2), for rows of at
// least kLanes pixels: runs of 64 pixels from the left, the last run of a
// row taking the rest (kLanes to 64 + kLanes - 1 pixels).
//
// In each run the first half also stores the colours of the run before
// (`done` pixels from `done_px`, a multiple of kLanes), which its divisions
// leave room for; the second half leaves the run's colours in b.colours. A
// row's last group is the row's last kLanes pixels, read to the last one's
// byte 2 only, and may overlap the group before: all of its loads come
// before any of its stores, so an overlapped pixel is worked from its own
// bytes twice, to the same colours.
template <class V>
struct RowByRuns {
  static constexpr int32_t kLanes = V::kLanes;
  static constexpr int32_t kRun = 64;
  static constexpr int32_t kRunMax = kRun + kLanes - 1;
  using Buffers = RunBuffersOf<static_cast<size_t>(kRunMax)>;

  template <bool kLast>
  static void Run(uint8_t *row, int32_t x, int32_t run, int32_t last, const ShiftV<V> &shift,
                  uint8_t *done_px, int32_t done, Buffers &b) {
    int32_t k = 0;
    for (; k < run; k += kLanes) {
      const int32_t at = kLast && x + k > last ? last : x + k;
      const uint8_t *px = row + 4 * static_cast<ptrdiff_t>(at);
      const HsvV<V> hsv =
          ToHsv<V>(kLast && at == last ? V::LoadLastPixels(px) : V::LoadPixels(px), shift);
      V::StoreF(b.h + (at - x), hsv.h);
      V::StoreF(b.s + (at - x), hsv.s);
      V::StoreF(b.v + (at - x), hsv.v);
      if (k < done) PutColours(done_px + 4 * k, b.colours + k, kLanes);
    }
    for (; k < done; k += kLanes) PutColours(done_px + 4 * k, b.colours + k, kLanes);
    for (k = 0; k < run; k += kLanes) {
      const int32_t at = kLast && x + k > last ? last : x + k;
      const HsvV<V> hsv{V::LoadF(b.h + (at - x)), V::LoadF(b.s + (at - x)),
                        V::LoadF(b.v + (at - x))};
      V::StoreI(b.colours + (at - x), ToColours<V>(hsv));
    }
  }

  static void Adjust(uint8_t *row, int32_t width, const HueShift &shift) {
    const ShiftV<V> shift_v(shift);
    Buffers b;
    const int32_t last = width - kLanes;  // the first pixel of the row's last group
    int32_t x = 0, done = 0;
    uint8_t *done_px = row;
    for (; width - x > kRunMax; x += kRun) {
      Run<false>(row, x, kRun, last, shift_v, done_px, done, b);
      done_px = row + 4 * static_cast<ptrdiff_t>(x);
      done = kRun;
    }
    Run<true>(row, x, width - x, last, shift_v, done_px, done, b);
    PutColours(row + 4 * static_cast<ptrdiff_t>(x), b.colours, width - x);
  }
};

}  // namespace
}  // namespace pxhue

#endif
