// pxtone's vector rows, written once over a vector-operations type V of
// tone_simd.h (Sse2Ops, Avx2Ops, Avx512Ops): V::kPixels pixels per vector.
// Loads may cover byte 3 of a pixel inside the row, but nothing after the
// last pixel's byte 2 is read; stores write bytes 0..2 of each pixel only,
// never byte 3. Every step works within 128-bit lanes, where the packs undo
// the unpacks in order, so the rows are the same at every width.
//
// Included only by the instruction-set files, each of which instantiates
// the rows for its own set (internal linkage, as tone_simd.h).
#ifndef PXTONE_TONE_ROWS_SIMD_H
#define PXTONE_TONE_ROWS_SIMD_H

#include <stdint.h>

#include "tone_rows.h"
#include "tone_simd.h"

namespace pxtone {
namespace {

template <typename V>
struct ToneRowsFor {
  using I = typename V::I;
  using F = typename V::F;

  // (299 R + 587 G + 114 B) / 8 of each pixel, one per 32-bit lane: B and R
  // as 16-bit lanes times (114, 299), G and A times (587, 0).
  static I LumaOver8(I px) {
    const I br = V::Madd16(V::And(px, V::Set32(0x00FF00FF)), V::Set32((299 << 16) | 114));
    const I g = V::Madd16(V::template Srli16<8>(px), V::Set32(587));
    return V::template Srli32<3>(V::Add32(br, g));
  }

  // u = k + pre_add - pre_sub per byte, saturated: k + b clamped when c > 0.
  struct PreAdd {
    explicit PreAdd(const ToneMap &map) : add(V::Set8(map.pre_add)), sub(V::Set8(map.pre_sub)) {}
    I operator()(I px) const { return V::SubsU8(V::AddsU8(px, add), sub); }
    I add, sub;
  };

  // Which saturating steps u needs: at most one of them is not a no-op.
  enum Pre { kNone, kAdd, kSub };

  // The mappers below take a vector of pixels and give the mapped bytes;
  // what they give in byte 3 of a pixel is never stored. Each reads the map
  // once, when it is made: the rows' stores could alias it.

  // The integer form (LinearEntry).
  template <int S, Pre P>
  struct LinearMapper {
    explicit LinearMapper(const ToneMap &map) : A(V::Set16(map.A)), C(V::Set16(map.C)), pre(map) {}
    I operator()(I px) const {
      const I zero = V::Zero();
      I u = px;
      if (P == kAdd) u = V::AddsU8(u, pre.add);
      if (P == kSub) u = V::SubsU8(u, pre.sub);
      const I lo = V::template Srai16<S>(V::AddsI16(V::MulhiU16(V::UnpackLo8(zero, u), A), C));
      const I hi = V::template Srai16<S>(V::AddsI16(V::MulhiU16(V::UnpackHi8(zero, u), A), C));
      return V::PackUS16(lo, hi);
    }
    I A, C;
    PreAdd pre;
  };

  // ClampLevel(M + float(d) * f) per 32-bit lane: the same single-precision
  // operations in the same order. max(0, z) keeps z unless 0 > z and min(z,
  // 255) keeps z only if z < 255, so a NaN becomes 255 as in the plain code.
  static I Level(I d, F mean, F f) {
    F z = V::AddF(mean, V::MulF(V::ToF(d), f));
    z = V::MaxF(V::ZeroF(), z);
    z = V::MinF(z, V::SetF(255.0f));
    return V::TruncF(z);
  }

  // The table's formula per byte, for maps without an integer form.
  struct FormulaMapper {
    explicit FormulaMapper(const ToneMap &map)
        : M(V::Set32(map.M)),
          mean(V::SetF(static_cast<float>(map.M))),
          f(V::SetF(map.f)),
          post(V::Set16(map.post_add)),
          pre(map) {}
    I operator()(I px) const {
      const I zero = V::Zero();
      const I u = pre(px);
      const I lo = V::UnpackLo8(u, zero), hi = V::UnpackHi8(u, zero);
      const I t0 = Level(V::Sub32(V::UnpackLo16(lo, zero), M), mean, f);
      const I t1 = Level(V::Sub32(V::UnpackHi16(lo, zero), M), mean, f);
      const I t2 = Level(V::Sub32(V::UnpackLo16(hi, zero), M), mean, f);
      const I t3 = Level(V::Sub32(V::UnpackHi16(hi, zero), M), mean, f);
      const I a = V::AddsI16(V::PackS32(t0, t1), post);
      const I b = V::AddsI16(V::PackS32(t2, t3), post);
      return V::PackUS16(a, b);
    }
    I M;
    F mean, f;
    I post;
    PreAdd pre;
  };

  // The threshold form: 255 where k >= step_at, that is where max(k,
  // step_at) is k, else 0.
  struct StepMapper {
    explicit StepMapper(const ToneMap &map) : at(V::Set8(map.step_at)) {}
    I operator()(I px) const { return V::CmpEq8(V::MaxU8(px, at), px); }
    I at;
  };

  // The pixels from p to the first one on a vector boundary, 0 if p is one
  // or if no pixel is (p not a multiple of 4).
  static int32_t Lead(const uint8_t *p) {
    const auto at = static_cast<size_t>(reinterpret_cast<uintptr_t>(p));
    if (at % 4 != 0) return 0;
    return static_cast<int32_t>((sizeof(I) - at % sizeof(I)) % sizeof(I) / 4);
  }

  // The rows of one mapper: whole vectors up to the one that holds the last
  // pixel, then the pixels left through V::Tail. A row that does not start
  // on a vector boundary first takes the pixels up to one from a vector of
  // its own (the row's first V::kPixels, which a row longer than that holds
  // with bytes to spare), so that no later load straddles two cache lines:
  // every other one would, at a host's buffer 16 bytes off a 32-byte
  // boundary, and the row takes about a sixth longer.
  template <typename Mapper>
  static void ApplyWith(uint8_t *row, int32_t width, const ToneMap &map) {
    const Mapper mapper(map);
    const int32_t lead = Lead(row);
    if (lead > 0 && width > V::kPixels) {
      V::PutFirst(row, mapper(V::Load(row)), lead);
      row += 4 * lead;
      width -= lead;
    }
    const int32_t steps = (width - 1) / V::kPixels;
    uint8_t *p = row;
    for (int32_t i = 0; i < steps; ++i, p += 4 * V::kPixels) V::PutPixels(p, mapper(V::Load(p)));
    const typename V::Tail tail(row, width, width - steps * V::kPixels);
    tail.Put(mapper(tail.Load()));
  }

  template <int S>
  static void ApplyLinear(uint8_t *row, int32_t width, const ToneMap &map) {
    if (!map.line_pre) return ApplyWith<LinearMapper<S, kNone>>(row, width, map);
    if (map.pre_add != 0) return ApplyWith<LinearMapper<S, kAdd>>(row, width, map);
    ApplyWith<LinearMapper<S, kSub>>(row, width, map);
  }

  static void Apply(uint8_t *row, int32_t width, const ToneMap &map) {
    if (width <= 0) return;
    if (map.step) return ApplyWith<StepMapper>(row, width, map);
    if (!map.linear) return ApplyWith<FormulaMapper>(row, width, map);
    switch (map.shift) {
      case 0: return ApplyLinear<0>(row, width, map);
      case 1: return ApplyLinear<1>(row, width, map);
      case 2: return ApplyLinear<2>(row, width, map);
      case 3: return ApplyLinear<3>(row, width, map);
      case 4: return ApplyLinear<4>(row, width, map);
      case 5: return ApplyLinear<5>(row, width, map);
      case 6: return ApplyLinear<6>(row, width, map);
      default: return ApplyLinear<7>(row, width, map);
    }
  }

  static uint64_t LumaSum(const uint8_t *row_in, int32_t width) {
    if (width <= 0) return 0;
    // The tail type serves the apply row too, which writes: it takes a
    // writable pointer, and LumaSum only loads through it.
    uint8_t *row = const_cast<uint8_t *>(row_in);
    const I zero = V::Zero();
    const I mul = V::Set16(static_cast<int32_t>(kDiv1000Mul));
    // The truncated luminances of 2 vectors of pixels, one per 16-bit lane.
    auto luma = [&](I px0, I px1) {
      const I y8 = V::PackS32(LumaOver8(px0), LumaOver8(px1));
      return V::template Srli16<kDiv1000Shift>(V::MulhiU16(y8, mul));
    };
    // 16-bit lanes, unsigned, into the 64-bit lanes of total, which no
    // width can overflow.
    I total = zero;
    auto add = [&](I acc) {
      const I wide = V::Add32(V::UnpackLo16(acc, zero), V::UnpackHi16(acc, zero));
      total = V::Add64(total, V::Add64(V::UnpackLo32(wide, zero), V::UnpackHi32(wide, zero)));
    };
    // Whole steps of 2 vectors up to the one that holds the last pixel. The
    // luminances add up in 16-bit lanes for at most 256 steps (256 x 255 <
    // 2^16) at a time.
    constexpr int32_t kStep = 2 * V::kPixels;
    const int32_t steps = (width - 1) / kStep;
    const uint8_t *p = row;
    for (int32_t done = 0; done < steps;) {
      const int32_t run = steps - done < 256 ? steps - done : 256;
      I acc = zero;
      for (int32_t i = 0; i < run; ++i, p += 4 * kStep)
        acc = V::Add16(acc, luma(V::Load(p), V::Load(p + 4 * V::kPixels)));
      add(acc);
      done += run;
    }
    // The 1..kStep pixels left: the last of them through the tail with all
    // other pixels 0 (whose luminance is 0), and the vector before those,
    // if there are more than V::kPixels left, with a plain load.
    const int32_t left = width - steps * kStep;
    const bool two = left > V::kPixels;
    const typename V::Tail tail(row, width, two ? left - V::kPixels : left);
    add(luma(two ? V::Load(p) : zero, tail.LoadOnly()));
    return V::Sum64(total);
  }
};

}  // namespace
}  // namespace pxtone

#endif
