// pxvivid's AVX2 and AVX-512 row, written once over a vector-operations type
// V of vivid_simd.h (Avx2Ops, Avx512Ops): 2 * V::kPixels pixels per step,
// the arithmetic of the SSE2 row (whose comment says why it is exact).
//
// A step takes two vectors of pixels apart into channel planes: in each
// 128-bit lane, bytes of B, G, R and A for four pixels of the first vector
// and four of the second. The per-pixel values then sit one pixel per
// 16-bit word, the same order as the channels once they are widened to
// words, so no factor has to be spread over a pixel's channels; only the
// divisions widen to 32-bit lanes. Every shuffle stays inside a 128-bit
// lane. Stores write bytes 0..2 of every pixel but the greys, as the plain
// row does, never byte 3; the row's end is V's (a masked last step, or the
// SSE2 row for the pixels left).
//
// Included only by the instruction-set files, each of which instantiates
// the row for its own set (internal linkage, as vivid_simd.h).
#ifndef PXVIVID_VIVID_ROWS_SIMD_H
#define PXVIVID_VIVID_ROWS_SIMD_H

#include <stdint.h>

#include <type_traits>

#include "vivid_simd.h"

namespace pxvivid {
namespace {

template <typename V>
struct VividRowsFor {
  using I = typename V::I;
  using F = typename V::F;
  using Keep = typename V::Keep;
  using Ends = typename V::Ends;
  static constexpr int32_t kStep = 2 * V::kPixels;  // pixels per step

  // S = delta * 128 / D per lane from delta128 = delta * 128, for 0 <= delta
  // <= D, 1 <= D <= 255, as a whole number in float. Both integers are exact
  // floats, so the quotient is the correctly rounded one.
  static F PixelSaturation(I delta128, I D) {
    return V::TruncToWholeF(V::DivF(V::ToF(delta128), V::ToF(D)));
  }

  // 16384 / d per lane, for d = 1..128 held in float.
  static I FactorQuotient(F d) { return V::TruncF(V::DivF(V::SetF(16384.0f), d)); }

  struct Shuffles {
    I to_planes;    // a pixel vector to B0-3 G0-3 R0-3 A0-3 per lane
    I from_planes;  // B0-3 R0-3 G0-3 A0-3 back to pixels
  };

  static Shuffles MakeShuffles() {
    return Shuffles{
        V::Lanes(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)),
        V::Lanes(_mm_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15))};
  }

  // The pixels of a step, and which of their bytes belong to the row.
  struct Pixels {
    I v0, v1;
    Ends in;
  };

  static Pixels LoadPixels(const uint8_t *px) {
    return Pixels{V::Load(px), V::Load(px + 4 * V::kPixels), V::Whole()};
  }

  // Per lane, bg holds eight B then eight G, ra eight R then eight A.
  struct Planes {
    I bg, ra;
  };

  static Planes ToPlanes(const Pixels &px, const Shuffles &sh) {
    const I s0 = V::Shuffle8(px.v0, sh.to_planes);
    const I s1 = V::Shuffle8(px.v1, sh.to_planes);
    return Planes{V::UnpackLo32(s0, s1), V::UnpackHi32(s0, s1)};
  }

  // Stores new B, G and R words (clamped by the pack) of the kept pixels.
  static void StorePixels(uint8_t *px, I B, I G, I R, Keep keep, const Ends &in,
                          const Shuffles &sh) {
    const I bg = V::PackUS16(B, G);
    const I ra = V::PackUS16(R, V::ByteThree(R, keep));
    const I br = V::UnpackLo32(bg, ra);  // B R of the first vector, B R of the second
    const I ga = V::UnpackHi32(bg, ra);
    const I out0 = V::Shuffle8(V::UnpackLo64(br, ga), sh.from_planes);
    const I out1 = V::Shuffle8(V::UnpackHi64(br, ga), sh.from_planes);
    V::Put(px, out0, out1, keep, in);
  }

  // min and max of B, G, R per pixel, as words.
  static void MinMax(const Planes &pl, I *mn, I *mx) {
    const I zero = V::Zero();
    const I gb = V::SwapHalves64(pl.bg);  // G then B
    *mx = V::UnpackLo8(V::MaxU8(V::MaxU8(pl.bg, gb), pl.ra), zero);
    *mn = V::UnpackLo8(V::MinU8(V::MinU8(pl.bg, gb), pl.ra), zero);
  }

  // The factors of a step's pixels at a positive k, one word per pixel:
  // L * 256 and 2F; with the planes where V keeps them for the second half
  // of a block, and in *keep the pixels that are not grey (for a grey, whose
  // S is 0, the factors are those of S = 0, never used). c0 = the smallest
  // divisor, 128 - k (1 for k = 128, where d = S = 0 is taken as 1).
  struct FactorsOnly {
    I L256, F2;
  };
  struct FactorsAndPlanes : FactorsOnly {
    Planes pl;
  };
  using Factors = std::conditional_t<V::kKeepPlanes, FactorsAndPlanes, FactorsOnly>;

  static FactorsAndPlanes FactorsPositive(const Pixels &px, F c0, const Shuffles &sh,
                                          Keep *keep) {
    const I zero = V::Zero();
    I mn, mx;
    const Planes pl = ToPlanes(px, sh);
    MinMax(pl, &mn, &mx);
    const I delta = V::Sub16(mx, mn);
    const I delta128 = V::template Slli16<7>(delta);  // at most 32640
    const I sum = V::Add16(mx, mn);
    // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
    const I D = V::Max16(V::Min16(sum, V::Sub16(V::Set16(510), sum)), V::Set16(1));
    // d = S if k + S >= 128, else 128 - k: the larger of the two.
    const F d_lo = V::MaxF(
        PixelSaturation(V::UnpackLo16(delta128, zero), V::UnpackLo16(D, zero)), c0);
    const F d_hi = V::MaxF(
        PixelSaturation(V::UnpackHi16(delta128, zero), V::UnpackHi16(D, zero)), c0);
    // 16384 / d fits a signed word; 2 * 16384 wraps, and less 256 gives 2F.
    const I q = V::PackS32(FactorQuotient(d_lo), FactorQuotient(d_hi));
    const I F2 = V::Sub16(V::Add16(q, q), V::Set16(256));
    FactorsAndPlanes f;
    f.L256 = V::template Slli16<8>(V::template Srli16<1>(sum));
    f.F2 = F2;
    f.pl = pl;
    *keep = V::NonZero(delta);
    return f;
  }

  // c + floor((c - L) * F / 128) from the channel times 256.
  static I MovePositive(I chi, const FactorsOnly &f) {
    return V::Add16(V::template Srli16<8>(chi), V::MulHi16(V::Sub16(chi, f.L256), f.F2));
  }

  // The pixels of `keep`, all but the greys. A pixel of F = 0 (min 0 or max
  // 255) is stored with its own bytes, as the plain row stores it: leaving it
  // out too would take the stores of most steps off their all-kept branch.
  static void ApplyPositive(uint8_t *px, const FactorsOnly &f, const Planes &pl, Keep keep,
                            const Ends &in, const Shuffles &sh) {
    const I zero = V::Zero();
    StorePixels(px, MovePositive(V::UnpackLo8(zero, pl.bg), f),
                MovePositive(V::UnpackHi8(zero, pl.bg), f),
                MovePositive(V::UnpackLo8(zero, pl.ra), f), keep, in, sh);
  }

  // A step's pixels at a positive k, applied at once.
  static void StepPositive(uint8_t *px, const Pixels &in, F c0, const Shuffles &sh) {
    Keep keep;
    const FactorsAndPlanes f = FactorsPositive(in, c0, sh, &keep);
    if (keep == 0) return;
    ApplyPositive(px, f, f.pl, keep, in.in, sh);
  }

  // c + floor(((c - L) * 128) * (4k) / 65536): (c - L) * 128 fits a word,
  // and (c - L) * 256 would wrap at c - L = 128, which a negative F does not
  // turn into 0.
  static I MoveNegative(I c, I L, I k4) {
    return V::Add16(c, V::MulHi16(V::template Slli16<7>(V::Sub16(c, L)), k4));
  }

  static void StepNegative(uint8_t *px, const Pixels &in, I k4, const Shuffles &sh) {
    const I zero = V::Zero();
    const Planes pl = ToPlanes(in, sh);
    I mn, mx;
    MinMax(pl, &mn, &mx);
    // Greys are not stored.
    const Keep keep = V::NotEqual(mx, mn);
    if (keep == 0) return;
    const I L = V::template Srli16<1>(V::Add16(mx, mn));
    StorePixels(px, MoveNegative(V::UnpackLo8(pl.bg, zero), L, k4),
                MoveNegative(V::UnpackHi8(pl.bg, zero), L, k4),
                MoveNegative(V::UnpackLo8(pl.ra, zero), L, k4), keep, in.in, sh);
  }

  // The 1..kStep pixels at px that end the row.
  static Pixels LoadLastPixels(const uint8_t *px, int32_t left) {
    const Ends in = V::Last(left);
    return Pixels{V::LoadIn(px, in.in0), V::LoadIn(px + 4 * V::kPixels, in.in1), in};
  }

  static void Row(uint8_t *row, int32_t width, int32_t k) {
    if (width <= 0) return;
    // Whole steps up to the one that holds the last pixel.
    const int32_t whole = (width - 1) / kStep * kStep;
    const int32_t left = width - whole;  // 1..kStep
    uint8_t *px = row;
    int32_t x = 0;
    const Shuffles sh = MakeShuffles();
    if (k > 0) {
      // In blocks of 64 pixels: first the factors of a block's pixels, then
      // their channels, so that the long chains of the divisions of many
      // pixels are in flight at once.
      const F c0 = V::SetF(k < 128 ? static_cast<float>(128 - k) : 1.0f);
      constexpr int32_t kSteps = 64 / kStep;
      Factors factors[static_cast<size_t>(kSteps)];
      Keep keeps[static_cast<size_t>(kSteps)];
      for (; x + kStep * kSteps <= whole; x += kStep * kSteps, px += 4 * kStep * kSteps) {
        for (int32_t i = 0; i < kSteps; ++i)
          factors[i] = FactorsPositive(LoadPixels(px + 4 * kStep * i), c0, sh, &keeps[i]);
        for (int32_t i = 0; i < kSteps; ++i) {
          const Keep keep = keeps[i];
          if (keep == 0) continue;
          uint8_t *at = px + 4 * kStep * i;
          if constexpr (V::kKeepPlanes) {
            ApplyPositive(at, factors[i], factors[i].pl, keep, V::Whole(), sh);
          } else {
            ApplyPositive(at, factors[i], ToPlanes(LoadPixels(at), sh), keep, V::Whole(), sh);
          }
        }
      }
      for (; x < whole; x += kStep, px += 4 * kStep) StepPositive(px, LoadPixels(px), c0, sh);
      if constexpr (V::kMaskedEnd) StepPositive(px, LoadLastPixels(px, left), c0, sh);
    } else {
      const I k4 = V::Set16(4 * k);
      for (; x < whole; x += kStep, px += 4 * kStep) StepNegative(px, LoadPixels(px), k4, sh);
      if constexpr (V::kMaskedEnd) StepNegative(px, LoadLastPixels(px, left), k4, sh);
    }
    if constexpr (!V::kMaskedEnd) V::RowEnd(px, left, k);
  }

  static void PixelSaturations(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
    for (int32_t i = 0; i + V::kPixels <= count; i += V::kPixels) {
      // delta * 128 by a multiplication: the rows need no 32-bit shifts.
      int32_t delta128[sizeof(I) / sizeof(int32_t)];
      for (int32_t j = 0; j < V::kPixels; ++j) delta128[j] = delta[i + j] * 128;
      const F q = PixelSaturation(V::Load(reinterpret_cast<const uint8_t *>(delta128)),
                                  V::Load(reinterpret_cast<const uint8_t *>(D + i)));
      const I s = V::TruncF(q);
      memcpy(S + i, &s, sizeof s);
    }
  }

  static void FactorQuotients(const int32_t *d, int32_t *q, int32_t count) {
    for (int32_t i = 0; i + V::kPixels <= count; i += V::kPixels) {
      const I r = FactorQuotient(V::ToF(V::Load(reinterpret_cast<const uint8_t *>(d + i))));
      memcpy(q + i, &r, sizeof r);
    }
  }
};

}  // namespace
}  // namespace pxvivid

#endif
