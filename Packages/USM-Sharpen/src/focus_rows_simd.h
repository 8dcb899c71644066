// pxfocus's vector rows, written once over a vector-operations type V of
// focus_simd.h (Sse2Ops, Avx2Ops, Avx512Ops): V::kLanes byte lanes per
// vector, 16-bit folded pairs and products, 32-bit sums, the quotient by the
// single-precision reciprocal where it is exact, else by a 32 x 32 -> 64-bit
// multiply and a shift.
//
// The rows' tails: with V::kMasked a last, byte-masked vector step, else the
// lane functions of focus_rows_lanes.h from the first lane no whole vector
// covers. The pixel rows (opaque, mix) never read byte 3 of the last pixel
// nor anything after it, and the mix writes bytes 0..2 of each pixel only.
//
// Included only by the instruction-set files, each of which instantiates
// the rows for its own set (internal linkage, as focus_simd.h).
#ifndef PXFOCUS_FOCUS_ROWS_SIMD_H
#define PXFOCUS_FOCUS_ROWS_SIMD_H

#include <stddef.h>
#include <stdint.h>

#include "focus_rows.h"
#include "focus_rows_lanes.h"
#include "focus_simd.h"

namespace pxfocus {
namespace {

template <typename V>
struct FocusRowsFor {
  using I = typename V::I;
  using F = typename V::F;
  using Mask = typename V::Mask;
  static constexpr size_t kLanes = V::kLanes;

  // A whole vector, or (kTail, masked sets only) the lanes of k, the others
  // read as 0 and not accessed.
  template <bool kTail>
  static I LoadLanes(const uint8_t *p, Mask k) {
    if constexpr (kTail) {
      return V::MaskedLoad(k, p);
    } else {
      static_cast<void>(k);
      return V::Load(p);
    }
  }
  template <bool kTail>
  static void StoreLanes(uint8_t *p, Mask k, I v) {
    if constexpr (kTail) {
      V::MaskedStore(p, k, v);
    } else {
      static_cast<void>(k);
      V::Store(p, v);
    }
  }

  // floor(n / S) in each 32-bit lane (n <= 255 S < 2^30; the quotient < 256).
  static I IntQuotient(I n, I multiplier, __m128i shift) {
    const I even = V::Srl64(V::MulU32(n, multiplier), shift);
    const I odd = V::Srl64(V::MulU32(V::template Srli64<32>(n), multiplier), shift);
    return V::Or(even, V::template Slli64<32>(odd));
  }

  // The divisor in vector registers: the reciprocal's three steps where it
  // is exact, else the multiply and shift.
  struct VecDivisor {
    explicit VecDivisor(const Divisor &d)
        : use_float(d.reciprocal > 0.0f),
          reciprocal(V::SetF(d.reciprocal)),
          multiplier(V::Set32(static_cast<int32_t>(d.multiplier))),
          shift(_mm_cvtsi32_si128(static_cast<int32_t>(d.shift))) {}
    bool use_float;
    F reciprocal;
    I multiplier;
    __m128i shift;
  };

  template <bool kFloat>
  static I QuotientBy(I n, const VecDivisor &vd) {
    if (kFloat) return V::TruncF(V::MulF(V::ToF(n), vd.reciprocal));
    return IntQuotient(n, vd.multiplier, vd.shift);
  }
  static I Quotient(I n, const VecDivisor &vd) {
    return vd.use_float ? QuotientBy<true>(n, vd) : QuotientBy<false>(n, vd);
  }

  // A vector of bytes as 16-bit lanes within 128-bit lanes: bytes 0-7 of
  // each in lo, 8-15 in hi. The packs at the end undo this order.
  struct Wide16 {
    I lo, hi;
  };
  static Wide16 Widen(I v) {
    const I zero = V::Zero();
    return Wide16{V::UnpackLo8(v, zero), V::UnpackHi8(v, zero)};
  }
  template <bool kTail>
  static Wide16 PairSum(const uint8_t *m, const uint8_t *p, Mask k) {
    const Wide16 a = Widen(LoadLanes<kTail>(m, k)), b = Widen(LoadLanes<kTail>(p, k));
    return Wide16{V::Add16(a.lo, b.lo), V::Add16(a.hi, b.hi)};
  }

  // Tap t's bytes from lane i widened to 16 bits: the centre's for t = 0,
  // else the sum of rows -t and +t.
  template <bool kTail>
  static Wide16 TapSum(const uint8_t *center, const uint8_t *const *minus,
                       const uint8_t *const *plus, int32_t t, size_t i, Mask k) {
    return t == 0 ? Widen(LoadLanes<kTail>(center + i, k))
                  : PairSum<kTail>(minus[t - 1] + i, plus[t - 1] + i, k);
  }

  // One vector of taps lanes from lane i (kTail: the lanes of k only).
  // Taps t and t + 1 (t = 0 the centre, t = k the pair -k, +k) go side by
  // side in 16-bit lanes, so that one multiply-add gives both products'
  // sum; where r is even, the last tap is left over and goes alone: its
  // products, at most 128 x 510, are exact in 16 bits, then widened.
  template <int kR, bool kFloat, bool kTail>
  static void TapsStep(const uint8_t *center, const uint8_t *const *minus,
                       const uint8_t *const *plus, const int32_t *pairs, I last_weight,
                       int32_t given_r, const VecDivisor &vd, size_t i, Mask k, uint8_t *out) {
    const int32_t r = kR >= 0 ? kR : given_r;
    const I zero = V::Zero();
    I acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    int32_t t = 0;
    for (; t < r; t += 2) {
      const Wide16 a = TapSum<kTail>(center, minus, plus, t, i, k);
      const Wide16 b = TapSum<kTail>(center, minus, plus, t + 1, i, k);
      const I weights = V::Set32(pairs[t / 2]);
      acc0 = V::Add32(acc0, V::Madd16(V::UnpackLo16(a.lo, b.lo), weights));
      acc1 = V::Add32(acc1, V::Madd16(V::UnpackHi16(a.lo, b.lo), weights));
      acc2 = V::Add32(acc2, V::Madd16(V::UnpackLo16(a.hi, b.hi), weights));
      acc3 = V::Add32(acc3, V::Madd16(V::UnpackHi16(a.hi, b.hi), weights));
    }
    if (t == r) {
      const Wide16 a = TapSum<kTail>(center, minus, plus, t, i, k);
      const I lo = V::Mullo16(a.lo, last_weight), hi = V::Mullo16(a.hi, last_weight);
      acc0 = V::Add32(acc0, V::UnpackLo16(lo, zero));
      acc1 = V::Add32(acc1, V::UnpackHi16(lo, zero));
      acc2 = V::Add32(acc2, V::UnpackLo16(hi, zero));
      acc3 = V::Add32(acc3, V::UnpackHi16(hi, zero));
    }
    StoreTaps<kFloat, kTail>(acc0, acc1, acc2, acc3, vd, k, out + i);
  }

  // The quotients of the sums of bytes 0-3, 4-7, 8-11, 12-15 of each
  // 128-bit lane (acc0..3); the in-lane packs put them back in order.
  template <bool kFloat, bool kTail>
  static void StoreTaps(I acc0, I acc1, I acc2, I acc3, const VecDivisor &vd, Mask k,
                        uint8_t *out) {
    const I q01 = V::PackS32(QuotientBy<kFloat>(acc0, vd), QuotientBy<kFloat>(acc1, vd));
    const I q23 = V::PackS32(QuotientBy<kFloat>(acc2, vd), QuotientBy<kFloat>(acc3, vd));
    StoreLanes<kTail>(out, k, V::PackUS16(q01, q23));
  }

  // With V::kDotBytes, where every weight but the centre's is below 128
  // (a signed byte): the bytes of rows -t, +t, -(t + 1), +(t + 1) side by
  // side in each 32-bit lane, so that one multiply-add of four byte products
  // takes two taps. Where r is odd, the last quad is rows -r, +r and the
  // centre twice, with w[0] in two halves of at most 64; where r is even,
  // the centre goes alone, its bytes widened to 32 bits and multiplied by
  // w[0] (the upper 16 bits of each weight are 0).
  template <int kR, bool kFloat, bool kTail>
  static void DotTapsStep(const uint8_t *center, const uint8_t *const *minus,
                          const uint8_t *const *plus, const int32_t *quads, I centre_weight,
                          int32_t given_r, const VecDivisor &vd, size_t i, Mask k,
                          uint8_t *out) {
    const int32_t r = kR >= 0 ? kR : given_r;
    const I c = LoadLanes<kTail>(center + i, k);
    I acc[4];
    if (r % 2 == 0) {
      V::Widen32(c, acc);
      for (size_t g = 0; g < 4; ++g) acc[g] = V::Madd16(acc[g], centre_weight);
    } else {
      acc[0] = acc[1] = acc[2] = acc[3] = V::Zero();
    }
    for (int32_t t = 1; t <= r; t += 2) {
      const I ma = LoadLanes<kTail>(minus[t - 1] + i, k);
      const I pa = LoadLanes<kTail>(plus[t - 1] + i, k);
      const I mb = t < r ? LoadLanes<kTail>(minus[t] + i, k) : c;
      const I pb = t < r ? LoadLanes<kTail>(plus[t] + i, k) : c;
      const I lo_a = V::UnpackLo8(ma, pa), hi_a = V::UnpackHi8(ma, pa);
      const I lo_b = V::UnpackLo8(mb, pb), hi_b = V::UnpackHi8(mb, pb);
      const I weights = V::Set32(quads[t / 2]);
      acc[0] = V::DotBytes(acc[0], V::UnpackLo16(lo_a, lo_b), weights);
      acc[1] = V::DotBytes(acc[1], V::UnpackHi16(lo_a, lo_b), weights);
      acc[2] = V::DotBytes(acc[2], V::UnpackLo16(hi_a, hi_b), weights);
      acc[3] = V::DotBytes(acc[3], V::UnpackHi16(hi_a, hi_b), weights);
    }
    StoreTaps<kFloat, kTail>(acc[0], acc[1], acc[2], acc[3], vd, k, out + i);
  }

  static bool TapWeightsAreBytes(const uint16_t *w, int32_t r) {
    for (int32_t t = 1; t <= r; ++t)
      if (w[t] > 127) return false;
    return true;
  }

  template <int kR, bool kFloat>
  static void DotTapsBody(const uint8_t *center, const uint8_t *const *minus,
                          const uint8_t *const *plus, const uint16_t *w, int32_t given_r,
                          const Divisor &d, size_t n, uint8_t *out) {
    const int32_t r = kR >= 0 ? kR : given_r;
    const VecDivisor vd(d);
    // The byte weights of each quad of rows, as DotTapsStep takes them.
    const auto byte = [](uint32_t v, int at) { return (v & 0xFF) << (8 * at); };
    const uint32_t half = w[0] / 2u, other_half = w[0] - half;
    int32_t quads[kMaxTapsRadius / 2 + 1];
    for (int32_t t = 1; t <= r; t += 2) {
      const uint32_t a = w[t];
      const uint32_t b = t < r ? byte(w[t + 1], 2) | byte(w[t + 1], 3)
                               : byte(other_half, 2) | byte(half, 3);
      quads[t / 2] = static_cast<int32_t>(byte(a, 0) | byte(a, 1) | b);
    }
    const I centre_weight = V::Set32(w[0]);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      DotTapsStep<kR, kFloat, false>(center, minus, plus, quads, centre_weight, r, vd, i,
                                     Mask{}, out);
    if constexpr (V::kMasked) {
      if (i < n)
        DotTapsStep<kR, kFloat, true>(center, minus, plus, quads, centre_weight, r, vd, i,
                                      V::FirstLanes(n - i), out);
    } else {
      TapsLanes(center, minus, plus, w, r, d, i, n, out);
    }
  }

  // The taps of a radius known when compiled (kR >= 0: the loop over the
  // taps unrolls and the row pointers stay in registers) or given (kR < 0),
  // with the reciprocal (kFloat) or the multiply and shift.
  template <int kR, bool kFloat>
  static void TapsBody(const uint8_t *center, const uint8_t *const *minus,
                       const uint8_t *const *plus, const uint16_t *w, int32_t given_r,
                       const Divisor &d, size_t n, uint8_t *out) {
    const int32_t r = kR >= 0 ? kR : given_r;
    if constexpr (V::kDotBytes) {
      if (TapWeightsAreBytes(w, r))
        return DotTapsBody<kR, kFloat>(center, minus, plus, w, r, d, n, out);
    }
    const VecDivisor vd(d);
    // The weights of taps t and t + 1 side by side, for one multiply-add,
    // and that of the tap left over where r is even.
    int32_t pairs[kMaxTapsRadius / 2 + 1];
    for (int32_t t = 0; t < r; t += 2) pairs[t / 2] = int32_t{w[t]} | int32_t{w[t + 1]} << 16;
    const I last_weight = V::Set16(w[r]);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      TapsStep<kR, kFloat, false>(center, minus, plus, pairs, last_weight, r, vd, i, Mask{},
                                  out);
    if constexpr (V::kMasked) {
      if (i < n)
        TapsStep<kR, kFloat, true>(center, minus, plus, pairs, last_weight, r, vd, i,
                                   V::FirstLanes(n - i), out);
    } else {
      TapsLanes(center, minus, plus, w, r, d, i, n, out);
    }
  }

  template <bool kFloat>
  static void TapsFor(const uint8_t *center, const uint8_t *const *minus,
                      const uint8_t *const *plus, const uint16_t *w, int32_t r,
                      const Divisor &d, size_t n, uint8_t *out) {
    switch (r) {
      case 0: return TapsBody<0, kFloat>(center, minus, plus, w, r, d, n, out);
      case 1: return TapsBody<1, kFloat>(center, minus, plus, w, r, d, n, out);
      case 2: return TapsBody<2, kFloat>(center, minus, plus, w, r, d, n, out);
      case 3: return TapsBody<3, kFloat>(center, minus, plus, w, r, d, n, out);
      case 4: return TapsBody<4, kFloat>(center, minus, plus, w, r, d, n, out);
      case 5: return TapsBody<5, kFloat>(center, minus, plus, w, r, d, n, out);
      case 6: return TapsBody<6, kFloat>(center, minus, plus, w, r, d, n, out);
      case 7: return TapsBody<7, kFloat>(center, minus, plus, w, r, d, n, out);
      case 8: return TapsBody<8, kFloat>(center, minus, plus, w, r, d, n, out);
      case 9: return TapsBody<9, kFloat>(center, minus, plus, w, r, d, n, out);
      case 10: return TapsBody<10, kFloat>(center, minus, plus, w, r, d, n, out);
      case 11: return TapsBody<11, kFloat>(center, minus, plus, w, r, d, n, out);
      case 12: return TapsBody<12, kFloat>(center, minus, plus, w, r, d, n, out);
      case 13: return TapsBody<13, kFloat>(center, minus, plus, w, r, d, n, out);
      default: return TapsBody<-1, kFloat>(center, minus, plus, w, r, d, n, out);
    }
  }

  static void Taps(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                   const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
    if (d.reciprocal > 0.0f)
      TapsFor<true>(center, minus, plus, w, r, d, n, out);
    else
      TapsFor<false>(center, minus, plus, w, r, d, n, out);
  }

  // The delta row keeps two sums of plus - minus per vector of lanes, each
  // one plain add a row, no widening: every byte's mod 2^8 (b), and every
  // pixel's four bytes taken as one number b0 + 2^8 b1 + 2^16 b2 + 2^24 b3,
  // mod 2^32 (x). Byte 3 holds one value in every row (the passes make it
  // 255), so its delta is 0 and x = D0 + 2^8 D1 + 2^16 D2 (mod 2^32), where
  // |Dk| <= 128 * 255 < 2^15 as the c add up to 128. The three follow
  // exactly (DeltaWords). Steps of one weight are summed together and their
  // sums multiplied by it once; the caller lists them weight by weight.
  struct DeltaRuns {
    int32_t count;
    int32_t end[kMaxSteps];  // run r: steps end[r - 1] .. end[r] - 1, all of weight c[r]
    int32_t c[kMaxSteps];
  };

  // c v mod 2^8 in each byte (cw: c in each 16-bit lane): the even bytes are
  // the low bytes of the 16-bit products, the odd ones the high bytes of the
  // products of the odd bytes alone.
  static I TimesBytes(I v, I cw) {
    const I even = V::Mullo16(v, cw);
    const I odd = V::Mullo16(V::And(v, V::Set16(0xFF00)), cw);
    return V::Or(V::And(even, V::Set16(0x00FF)), odd);
  }
  // c v mod 2^32 in each 32-bit lane from 16-bit products: the low half's
  // whole product plus the high half's low product, shifted up.
  static I TimesPixels(I v, I cw) {
    return V::Add32(V::Mullo16(v, cw), V::template Slli32<16>(V::MulhiU16(v, cw)));
  }

  // One vector of sums to the 16-bit deltas of its lanes, in order (kTail:
  // the first `lanes` of them). D0 = x - 2^8 b1 (mod 2^16), as 2^8 D1 =
  // 2^8 b1 (mod 2^16); then y = (x - D0) / 2^8 = D1 + 2^8 D2 exactly (it
  // fits 32 bits), D1 = y - 2^8 b2 (mod 2^16) and D2 = (y - D1) / 2^8.
  template <bool kTail>
  static void DeltaWords(I b, I x, size_t lanes, int16_t *delta) {
    const I byte1 = V::Set32(0xFF00);
    const I t = V::Sub32(x, V::And(b, byte1));
    const I d0_high = V::template Slli32<16>(t);
    const I y = V::template Srai32<8>(V::Sub32(x, V::template Srai32<16>(d0_high)));
    const I d1_high =
        V::template Slli32<16>(V::Sub32(y, V::And(V::template Srli32<8>(b), byte1)));
    const I d2 = V::template Srai32<8>(V::Sub32(y, V::template Srai32<16>(d1_high)));
    I first, second;
    V::InterleavePixels(V::Or(V::template Srli32<16>(d0_high), d1_high),
                        V::And(d2, V::Set32(0xFFFF)), first, second);
    uint8_t *const out = reinterpret_cast<uint8_t *>(delta);
    if constexpr (kTail) {
      // Two bytes a lane: the first vector holds lanes 0 .. kLanes / 2 - 1.
      const size_t bytes = 2 * lanes;
      V::MaskedStore(out, V::FirstLanes(bytes), first);
      if (bytes > kLanes) V::MaskedStore(out + kLanes, V::FirstLanes(bytes - kLanes), second);
    } else {
      static_cast<void>(lanes);
      V::Store(out, first);
      V::Store(out + kLanes, second);
    }
  }

  template <size_t kVectors, bool kTail>
  static void AddRows(const uint8_t *p, const uint8_t *m, Mask k, I *b, I *x) {
#pragma GCC unroll 4
    for (size_t v = 0; v < kVectors; ++v) {
      if (v != 0) V::Settle(b[v - 1], x[v - 1], p, m);
      const I pv = V::Pin(LoadLanes<kTail>(p + v * kLanes, k));
      const I mv = V::Pin(LoadLanes<kTail>(m + v * kLanes, k));
      b[v] = V::Add8(b[v], V::Sub8(pv, mv));
      x[v] = V::Add32(x[v], V::Sub32(pv, mv));
    }
  }

  // The lines of a row the next vectors will read, kAhead bytes on: the
  // rows of a wide kernel are each read a few vectors at a time, too many
  // of them at once for the hardware to follow (at radius 1000, 24 MP:
  // SSE2 725 -> 464 ms on x86-64, 1107 -> 540 ms in the 32-bit build).
  // Four vectors on, and no fewer than three lines: nearer, the lines come
  // too late; the next group's own lines, on AVX-512, measured slower too.
  // A prefetch does not fault past the row's end.
  static constexpr size_t kAhead = 4 * kLanes > 192 ? 4 * kLanes : 192;
  template <size_t kVectors>
  static void PrefetchAhead(const uint8_t *p) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kAhead;
    for (size_t at = 0; at < kVectors * kLanes; at += 64)
      _mm_prefetch(reinterpret_cast<const char *>(ahead + at), _MM_HINT_T0);
  }

  // kVectors vectors of deltas from lane i, every step's rows in turn, the
  // sums in registers throughout (kTail: the lanes of k, one vector).
  template <size_t kVectors, bool kTail>
  static void DeltaVectors(const uint8_t *const *plus, const uint8_t *const *minus,
                           const DeltaRuns &runs, size_t i, Mask k, size_t lanes,
                           int16_t *delta) {
    I b[kVectors], x[kVectors];
    for (size_t v = 0; v < kVectors; ++v) b[v] = x[v] = V::Zero();
    int32_t j = 0;
    for (int32_t r = 0; r < runs.count; ++r) {
      const int32_t end = runs.end[r];
      if (runs.c[r] == 1) {
        for (; j < end; ++j) {
          if constexpr (!kTail) {
            PrefetchAhead<kVectors>(plus[j] + i);
            PrefetchAhead<kVectors>(minus[j] + i);
          }
          AddRows<kVectors, kTail>(plus[j] + i, minus[j] + i, k, b, x);
        }
        continue;
      }
      if constexpr (kVectors > V::kDeltaRunVectors) {
        // Fewer sums at once than the whole group's, so that they and the
        // group's stay in registers.
        const I cw = V::Set16(runs.c[r]);
        const int32_t start = j;
        j = end;
#pragma GCC unroll 4
        for (size_t v = 0; v < kVectors; ++v) {
          I rb = V::Zero(), rx = V::Zero();
          for (int32_t s = start; s < end; ++s)
            AddRows<1, kTail>(plus[s] + i + v * kLanes, minus[s] + i + v * kLanes, k, &rb, &rx);
          b[v] = V::Add8(b[v], TimesBytes(rb, cw));
          x[v] = V::Add32(x[v], TimesPixels(rx, cw));
        }
        continue;
      }
      I rb[kVectors], rx[kVectors];
      for (size_t v = 0; v < kVectors; ++v) rb[v] = rx[v] = V::Zero();
      for (; j < end; ++j) AddRows<kVectors, kTail>(plus[j] + i, minus[j] + i, k, rb, rx);
      const I cw = V::Set16(runs.c[r]);
      for (size_t v = 0; v < kVectors; ++v) {
        b[v] = V::Add8(b[v], TimesBytes(rb[v], cw));
        x[v] = V::Add32(x[v], TimesPixels(rx[v], cw));
      }
    }
    for (size_t v = 0; v < kVectors; ++v)
      DeltaWords<kTail>(b[v], x[v], lanes, delta + i + v * kLanes);
  }

  // V::kDeltaVectors vectors at a time, then one; the rest as one vector
  // that ends at lane n (masked sets: a masked one), or lane by lane where
  // the row is shorter than a vector or n is no whole number of pixels.
  static void Delta(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                    int32_t count, size_t n, int16_t *delta) {
    DeltaRuns runs;
    runs.count = 0;
    for (int32_t j = 0; j < count; ++j) {
      if (runs.count == 0 || runs.c[runs.count - 1] != c[j]) runs.c[runs.count++] = c[j];
      runs.end[runs.count - 1] = j + 1;
    }
    constexpr size_t kGroup = V::kDeltaVectors * kLanes;
    size_t i = 0;
    for (; i + kGroup <= n; i += kGroup)
      DeltaVectors<V::kDeltaVectors, false>(plus, minus, runs, i, Mask{}, kGroup, delta);
    for (; i + kLanes <= n; i += kLanes)
      DeltaVectors<1, false>(plus, minus, runs, i, Mask{}, kLanes, delta);
    if (i == n) return;
    if constexpr (V::kMasked) {
      DeltaVectors<1, true>(plus, minus, runs, i, V::FirstLanes(n - i), n - i, delta);
    } else {
      if (n >= kLanes && n % 4 == 0)
        DeltaVectors<1, false>(plus, minus, runs, n - kLanes, Mask{}, kLanes, delta);
      else
        DeltaLanes(plus, minus, c, count, i, n, delta);
    }
  }

  static void Accumulate(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                         uint8_t *out) {
    const VecDivisor vd(d);
    constexpr size_t kQuarter = kLanes / 4;  // 32-bit lanes per vector
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      I steps[4], q[4];
      V::LoadSteps(delta + i, steps);
      for (size_t g = 0; g < 4; ++g) {
        uint32_t *s = sums + i + kQuarter * g;
        const I v = V::Add32(V::Load(s), steps[g]);
        V::Store(s, v);
        q[g] = Quotient(v, vd);
      }
      V::Store(out + i, V::PackInOrder(q[0], q[1], q[2], q[3]));
    }
    AccumulateLanes(sums, delta, d, i, n, out);
  }

  static void Divide(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
    const VecDivisor vd(d);
    constexpr size_t kQuarter = kLanes / 4;
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
      V::Store(out + i, V::PackInOrder(Quotient(V::Load(sums + i), vd),
                                       Quotient(V::Load(sums + i + kQuarter), vd),
                                       Quotient(V::Load(sums + i + 2 * kQuarter), vd),
                                       Quotient(V::Load(sums + i + 3 * kQuarter), vd)));
    DivideLanes(sums, d, i, n, out);
  }

  // floor(n / S) of kLanes / 8 64-bit sums n <= 255 S < 2^49 in doubles:
  // n, S and q S are exact, and the estimate through the reciprocal is
  // within one of the quotient, which the remainder n - q S puts right.
  using D = typename V::D;
  static constexpr size_t kDoubles = kLanes / 8;
  static D WideQuotients(const uint64_t *p, D s, D reciprocal) {
    const D n = V::LoadU64AsD(p);
    const D q = V::TruncD(V::MulD(n, reciprocal));
    return V::FixQuotient(q, V::SubD(n, V::MulD(q, s)), s);
  }

  static void WideDivide(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                         uint8_t *out) {
    const D s = V::SetD(static_cast<double>(S)), r = V::SetD(reciprocal);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      I q[4];
      for (size_t g = 0; g < 4; ++g) {
        const uint64_t *at = sums + i + 2 * kDoubles * g;
        q[g] = V::QuotientsOf(WideQuotients(at, s, r), WideQuotients(at + kDoubles, s, r));
      }
      V::Store(out + i, V::PackInOrder(q[0], q[1], q[2], q[3]));
    }
    WideDivideLanes(sums, S, reciprocal, i, n, out);
  }

  template <bool kTail>
  static void ThresholdStep(const uint8_t *image, const uint8_t *blurred, I t, size_t i, Mask k,
                            uint8_t *mask) {
    const I marked = V::Set8(128);
    const I o = LoadLanes<kTail>(image + i, k), b = LoadLanes<kTail>(blurred + i, k);
    const I diff = V::Or(V::SubsU8(o, b), V::SubsU8(b, o));
    StoreLanes<kTail>(mask + i, k, V::MarkAtLeast(diff, t, marked));
  }

  static void Threshold(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                        uint8_t *mask) {
    const I t = V::Set8(threshold);
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) ThresholdStep<false>(image, blurred, t, i, Mask{}, mask);
    if constexpr (V::kMasked) {
      if (i < n) ThresholdStep<true>(image, blurred, t, i, V::FirstLanes(n - i), mask);
    } else {
      ThresholdLanes(image, blurred, threshold, i, n, mask);
    }
  }

  static constexpr size_t kPixels = kLanes / 4;

  // Every set stops its whole vectors short of the last pixel, whose byte 3
  // they would read (they read byte 3 of the others, inside the row). The
  // masked sets take the last 1..kPixels pixels in one step whose load
  // leaves out byte 3 (it becomes 255), so nothing past the last pixel's
  // byte 2 is read; the others take the last pixels one by one.
  static void Opaque(const uint8_t *in, size_t pixels, uint8_t *out) {
    const I alpha = V::Set32(static_cast<int32_t>(0xFF000000u));
    size_t p = 0;
    for (; p + kPixels < pixels; p += kPixels)
      V::Store(out + 4 * p, V::Or(V::Load(in + 4 * p), alpha));
    if constexpr (V::kMasked) {
      if (p < pixels) {
        const Mask lanes = V::FirstLanes(4 * (pixels - p));
        const I v = V::MaskedLoad(lanes & V::kColourBytes, in + 4 * p);
        V::MaskedStore(out + 4 * p, lanes, V::Or(v, alpha));
      }
    } else {
      OpaquePixels(in, p, pixels, out);
    }
  }

  // Every load and store inside the rows: whole vectors while a vector of
  // 4-byte pixels stops short of the last pixel (whose byte 3 is not read)
  // and a vector of 3-byte pixels stays within the packed row; the rest by
  // byte-masked steps (the colour bytes of at most kPixels pixels each) or
  // pixel by pixel.
  static void Pack(const uint8_t *in, size_t pixels, uint8_t *out) {
    size_t p = 0;
    for (; p + kPixels < pixels && 3 * p + kLanes <= 3 * pixels; p += kPixels)
      V::Store(out + 3 * p, V::PackColours(V::Load(in + 4 * p)));
    if constexpr (V::kMasked) {
      for (; p < pixels; p += kPixels) {
        const size_t step = pixels - p < kPixels ? pixels - p : kPixels;
        const I v = V::MaskedLoad(V::FirstLanes(4 * step) & V::kColourBytes, in + 4 * p);
        V::MaskedStore(out + 3 * p, V::FirstLanes(3 * step), V::PackColours(v));
      }
    } else {
      PackPixels(in, p, pixels, out);
    }
  }
  static void Expand(const uint8_t *in, size_t pixels, uint8_t *out) {
    const I alpha = V::Set32(static_cast<int32_t>(0xFF000000u));
    size_t p = 0;
    for (; 3 * p + kLanes <= 3 * pixels; p += kPixels)
      V::Store(out + 4 * p, V::Or(V::ExpandColours(V::Load(in + 3 * p)), alpha));
    if constexpr (V::kMasked) {
      for (; p < pixels; p += kPixels) {
        const size_t step = pixels - p < kPixels ? pixels - p : kPixels;
        const I v = V::ExpandColours(V::MaskedLoad(V::FirstLanes(3 * step), in + 3 * p));
        V::MaskedStore(out + 4 * p, V::FirstLanes(4 * step), V::Or(v, alpha));
      }
    } else {
      ExpandPixels(in, p, pixels, out);
    }
  }

  // (a * b) >> 7 in 16-bit lanes, for products of up to 23 bits whose
  // shifted value fits 16 bits: bits 7..22 of the 32-bit product.
  static I MulShift7(I a, I b) {
    return V::Or(V::template Slli16<9>(V::Mulhi16(a, b)),
                 V::template Srli16<7>(V::Mullo16(a, b)));
  }

  // v = (m s + o (128 - m)) >> 7 = o + ((m t) >> 7) with s = o + t,
  // t = ((o - b) q) >> 7: |t| <= 1275 and |m t| <= 163200.
  static I Mix16(I o, I b, I m, I q) {
    const I t = MulShift7(V::Sub16(o, b), q);
    return V::Add16(o, MulShift7(m, t));
  }

  // The mixed bytes of a vector of pixels; unpacks and the pack stay within
  // 128-bit lanes, so the order holds.
  static I MixVector(I o, I b, I m, I q) {
    const I zero = V::Zero();
    const I lo = Mix16(V::UnpackLo8(o, zero), V::UnpackLo8(b, zero), V::UnpackLo8(m, zero), q);
    const I hi = Mix16(V::UnpackHi8(o, zero), V::UnpackHi8(b, zero), V::UnpackHi8(m, zero), q);
    return V::PackUS16(lo, hi);
  }

  // Whole vectors up to but not including the last pixel (they read byte 3
  // of the pixels inside the row, as Opaque), the results reaching the image
  // through V::PutColours, which writes bytes 0..2 of each pixel only. Then
  // the last 1..kPixels pixels: masked sets in one step whose loads and
  // store leave out byte 3 of every pixel, so nothing past the last pixel's
  // byte 2 is read; the others through the plain code. (The whole vectors
  // take plain loads even where the set has masks: a byte-masked load with
  // holes in its mask runs at a third of a plain load's speed on some
  // AVX-512 CPUs, where the masked store does not.)
  static void Mix(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                  size_t pixels) {
    const I qv = V::Set16(q);
    size_t p = 0;
    for (; p + kPixels < pixels; p += kPixels) {
      uint8_t *at = image + 4 * p;
      V::PutColours(at, MixVector(V::Load(at), V::Load(blurred + 4 * p), V::Load(mask + 4 * p),
                                  qv));
    }
    if constexpr (V::kMasked) {
      if (p < pixels) {
        const Mask k = V::FirstLanes(4 * (pixels - p)) & V::kColourBytes;
        uint8_t *at = image + 4 * p;
        const I o = V::MaskedLoad(k, at);
        const I b = V::MaskedLoad(k, blurred + 4 * p);
        const I m = V::MaskedLoad(k, mask + 4 * p);
        V::MaskedStore(at, k, MixVector(o, b, m, qv));
      }
    } else {
      MixPixels(image, blurred, mask, q, p, pixels);
    }
  }
};

}  // namespace
}  // namespace pxfocus

#endif
