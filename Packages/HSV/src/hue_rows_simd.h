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

// RgbToHsv's hue before its 64-bit steps, (diff * 60 / divisor + offset),
// and the shifted saturation and value.
template <class V>
struct FirstV {
  typename V::F diff, divisor, offset, s, v;
};

// The first stage: kLanes pixels, B | G << 8 | R << 16 | A << 24 per lane
// (the top byte unused), to RgbToHsv's hue in parts (its 64-bit steps are
// HueFromParts'), and its s and v with their shifts applied.
template <class V>
inline FirstV<V> ToHsv(typename V::I pixels, const ShiftV<V> &shift) {
  using F = typename V::F;
  using M = typename V::M;
  // A byte c scaled to 0..1 and then by 2^24, without a division or any
  // arithmetic on floats. a = c * 0x010101 is exact as a float, and since
  // 2^24 / 255 = 0x010101 + 1 / 255, c / 255 * 2^24 = a + c / 255. For
  // 2^k <= c < 2^(k+1), a lies in [2^(k+16), 2^(k+17)), where floats are
  // 2^(k-7) apart, and c / 255 is 0.502 to 1.004 of that spacing: so 2^24
  // times the scalar code's 64-bit quotient rounded to 32-bit is the float
  // just above a, one more in a's bits, for c = 1..255 (0 stays 0; the path
  // tests check all 256 bytes). The factor 2^24 is left on: a power of two
  // changes no comparison and no rounding of a difference or of a quotient
  // of two such values (all stay normal floats), so only v has to be brought
  // back.
  F b, g, r;
  V::Channels(pixels, b, g, r);
  b = V::NextUp(b);
  g = V::NextUp(g);
  r = V::NextUp(r);
  const F k2m24 = V::Set(0x1p-24f);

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
  // s = range / max in 32-bit; for black (max 0, range 0) the same raised
  // divisor gives s = 0. No other max is below 2^24 / 256.
  F s = V::Div(range, V::Max(max, tiny));

  // The shifts of saturation and value, each limited to 0..1; the hue's is
  // ShiftHue's.
  s = LimitUnit<V>(V::Add(s, shift.saturation));
  const F v = LimitUnit<V>(V::Add(V::Mul(max, k2m24), shift.value));
  return {diff, divisor, offset, s, v};
}

// The hue's 64-bit steps, diff * 60 / divisor + offset rounded to 32-bit, for
// kLanes pixels whose parts ToHsv left in memory: each half read straight
// into 64-bit lanes and stored from them.
template <class V>
inline void HueFromParts(const float *diff, const float *divisor, const float *offset, float *h) {
  using D = typename V::D;
  constexpr int kHalf = V::kLanes / 2;
  const D k60 = V::SetD(60.0);
  for (int half = 0; half < 2; ++half) {
    const int at = half * kHalf;
    const D quotient = V::DivD(V::MulD(V::LoadD(diff + at), k60), V::LoadD(divisor + at));
    V::StoreFromD(h + at, V::AddD(quotient, V::LoadD(offset + at)));
  }
}

// The hue shift, one wrap, and HsvToRgb's first steps: a negative hue plus
// 360, then 360 becomes 0.
template <class V>
inline typename V::F ShiftHue(typename V::F h, const ShiftV<V> &shift) {
  using F = typename V::F;
  const F k360 = V::Set(360.0f);
  const F sum = V::Add(h, shift.hue);
  h = V::Select(V::Greater(sum, k360), V::Sub(sum, k360), sum);
  h = V::Select(V::Less(h, V::Zero()), V::Add(k360, h), h);
  return V::Drop(V::Equal(h, k360), h);
}

// The sector of each pixel and the part of the middle level that is formed
// in 32-bit.
template <class V>
struct SectorV {
  typename V::F g;  // f * s in odd sectors, f in even ones
  typename V::I sector;  // 0..5, or 6 where the colour is black
};

template <class V>
inline SectorV<V> ToSector(typename V::F h, typename V::F s) {
  using F = typename V::F;
  using I = typename V::I;
  using M = typename V::M;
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
  return {V::Select(V::Odd(i), V::Mul(f, s), f), V::SectorOrBlack(i, in_range)};
}

// The 64-bit steps of HsvToRgb, p and the middle level, for kLanes pixels
// from their s, v, g and sector in memory: each half read straight into
// 64-bit lanes and stored from them. Black (sector 6) counts as even.
template <class V>
inline void Levels(const float *s, const float *v, const float *g, const uint32_t *sector,
                   float *p, float *middle) {
  using D = typename V::D;
  using DM = typename V::DM;
  constexpr int kHalf = V::kLanes / 2;
  const D one = V::SetD(1.0);
  const typename V::M odd = V::Odd(V::LoadI(sector));
  const DM odd_half[2] = {V::LowMask(odd), V::HighMask(odd)};
  for (int half = 0; half < 2; ++half) {
    const int at = half * kHalf;
    const D s_d = V::LoadD(s + at), v_d = V::LoadD(v + at), g_d = V::LoadD(g + at);
    const D w = V::SelectD(odd_half[half], g_d, V::MulD(V::SubD(one, g_d), s_d));
    V::StoreFromD(p + at, V::MulD(v_d, V::SubD(one, s_d)));
    V::StoreFromD(middle + at, V::MulD(v_d, V::SubD(one, w)));
  }
}

// The last part: the three bytes, placed by sector, to B | G << 8 | R << 16
// per lane (the top byte 0); outside 0..5 all three are 0. In a sector 0..5,
// v and s lie in 0..1 and so does p; t is negative for f < 0 (sector 0
// only), and the scalar code's limits are applied to the middle level.
template <class V>
inline typename V::I ToColours(typename V::F v, typename V::F middle, typename V::F p,
                               typename V::I sector) {
  return V::Colours(ChannelBytes<V>(v), ChannelBytes<V>(LimitUnit<V>(middle)),
                    ChannelBytes<V>(p), sector);
}

// The work is done in stages, each over a whole run of pixels at a time,
// through small buffers: each stage alone is short enough for the processor
// to overlap many groups, where the whole chain of dependent steps per group
// (three divisions deep) would leave it waiting. No stage writes a buffer it
// reads, so a group worked twice (RowByRuns' last group) gets the same
// values again.
template <size_t kPixels>
struct RunBuffersOf {
  float diff[kPixels], divisor[kPixels], offset[kPixels];  // ToHsv's parts of the hue
  float hue[kPixels];  // RgbToHsv's hue
  float h[kPixels], s[kPixels], v[kPixels];  // shifted, as HsvToRgb takes them
  float g[kPixels];  // ToSector's f * s or f
  float p[kPixels], middle[kPixels];
  uint32_t sector[kPixels];
  uint32_t colours[kPixels];  // B | G << 8 | R << 16 of each pixel of a run
};

// Stage 1 for kLanes pixels whose ToHsv result is `first`, at index i.
template <class V, class Buffers>
inline void PutFirst(Buffers &b, int32_t i, const FirstV<V> &first) {
  V::StoreF(b.diff + i, first.diff);
  V::StoreF(b.divisor + i, first.divisor);
  V::StoreF(b.offset + i, first.offset);
  V::StoreF(b.s + i, first.s);
  V::StoreF(b.v + i, first.v);
}

// Stages 2 to 5 for the kLanes pixels at index i, in turn over a run.
template <class V, class Buffers>
inline void HueStage(Buffers &b, int32_t i) {
  HueFromParts<V>(b.diff + i, b.divisor + i, b.offset + i, b.hue + i);
}
template <class V, class Buffers>
inline void ShiftStage(Buffers &b, int32_t i, const ShiftV<V> &shift) {
  V::StoreF(b.h + i, ShiftHue<V>(V::LoadF(b.hue + i), shift));
}
template <class V, class Buffers>
inline void SectorStage(Buffers &b, int32_t i) {
  const SectorV<V> sv = ToSector<V>(V::LoadF(b.h + i), V::LoadF(b.s + i));
  V::StoreF(b.g + i, sv.g);
  V::StoreI(b.sector + i, sv.sector);
}
template <class V, class Buffers>
inline void LevelStage(Buffers &b, int32_t i) {
  Levels<V>(b.s + i, b.v + i, b.g + i, b.sector + i, b.p + i, b.middle + i);
}
// The last stage: the colour words of the kLanes pixels at index i.
template <class V, class Buffers>
inline typename V::I ColourStage(const Buffers &b, int32_t i) {
  return ToColours<V>(V::LoadF(b.v + i), V::LoadF(b.middle + i), V::LoadF(b.p + i),
                      V::LoadI(b.sector + i));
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

// The row for sets without byte-masked stores (SSE2, AVX2), for rows of at
// least kLanes pixels: runs of 64 pixels from the left, the last run of a
// row taking the rest (kLanes to 64 + kLanes - 1 pixels).
//
// In each run the hue's 64-bit stage also stores the colours of the run
// before (`done` pixels from `done_px`, a multiple of kLanes), which its
// divisions leave room for; the last stage leaves the run's colours in
// b.colours. A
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
    // The buffer index of the group that starts k pixels into the run.
    const auto at = [&](int32_t k) { return (kLast && x + k > last ? last : x + k) - x; };
    int32_t k = 0;
    for (; k < run; k += kLanes) {
      const uint8_t *px = row + 4 * static_cast<ptrdiff_t>(x + at(k));
      PutFirst<V>(b, at(k),
                  ToHsv<V>(kLast && x + at(k) == last ? V::LoadLastPixels(px) : V::LoadPixels(px),
                           shift));
    }
    for (k = 0; k < run; k += kLanes) {
      HueStage<V>(b, at(k));
      if (k < done) PutColours(done_px + 4 * k, b.colours + k, kLanes);
    }
    for (; k < done; k += kLanes) PutColours(done_px + 4 * k, b.colours + k, kLanes);
    for (k = 0; k < run; k += kLanes) ShiftStage<V>(b, at(k), shift);
    for (k = 0; k < run; k += kLanes) SectorStage<V>(b, at(k));
    for (k = 0; k < run; k += kLanes) LevelStage<V>(b, at(k));
    for (k = 0; k < run; k += kLanes) V::StoreI(b.colours + at(k), ColourStage<V>(b, at(k)));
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
