// The SSE2 rows: 4 pixels (16 bytes) per step; the pixels left over at the
// end of a row go through the plain rows, so nothing after the last pixel is
// ever read or stored to.
#include <emmintrin.h>

#include <stddef.h>

#include "tone_rows.h"

namespace pxtone {
namespace sse2 {
namespace {

constexpr int32_t kStep = 4;  // pixels per vector

inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// (299 R + 587 G + 114 B) / 8 of 4 pixels, one per 32-bit lane: B and R as
// 16-bit lanes times (114, 299), G and A times (587, 0).
inline __m128i LumaOver8(__m128i px) {
  const __m128i br = _mm_madd_epi16(_mm_and_si128(px, _mm_set1_epi32(0x00FF00FF)),
                                    _mm_set1_epi32((299 << 16) | 114));
  const __m128i g = _mm_madd_epi16(_mm_srli_epi16(px, 8), _mm_set1_epi32(587));
  return _mm_srli_epi32(_mm_add_epi32(br, g), 3);
}

// Bytes 0..2 of each pixel from `mapped`, byte 3 from `px`.
inline __m128i KeepByte3(__m128i px, __m128i mapped) {
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_and_si128(byte3, px), _mm_andnot_si128(byte3, mapped));
}

// u = k + pre_add - pre_sub per byte, saturated: k + b clamped when c > 0.
// Byte 3 gets 0 added and 0 taken away.
struct PreAdd {
  explicit PreAdd(const ToneMap &map)
      : add(_mm_set1_epi32(static_cast<int>(map.pre_add * 0x010101u))),
        sub(_mm_set1_epi32(static_cast<int>(map.pre_sub * 0x010101u))) {}
  __m128i operator()(__m128i px) const { return _mm_subs_epu8(_mm_adds_epu8(px, add), sub); }
  __m128i add, sub;
};

// Which saturating steps u needs: at most one of them is not a no-op.
enum Pre { kNone, kAdd, kSub };

// The integer form (LinearEntry) on 16 bytes at a time. Byte 3 takes the
// same steps with a slope of exactly 2^S and no offset, which gives it back
// unchanged, so no blend is needed: (u * 256 * 256 * 2^S) >> 16 = u * 2^S,
// at most 255 * 128, and that shifted right by S is u.
template <int S, Pre P>
uint8_t *ApplyLinear(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m128i zero = _mm_setzero_si128();
  const auto a = static_cast<short>(map.A);
  const auto alpha_a = static_cast<short>(256 << S);
  const __m128i A = _mm_set_epi16(alpha_a, a, a, a, alpha_a, a, a, a);
  const __m128i C = _mm_set_epi16(0, map.C, map.C, map.C, 0, map.C, map.C, map.C);
  const PreAdd pre(map);  // the loop's stores could alias map: read it once
  for (int32_t i = 0; i < steps; ++i, p += 16) {
    __m128i u = Load(p);
    if (P == kAdd) u = _mm_adds_epu8(u, pre.add);
    if (P == kSub) u = _mm_subs_epu8(u, pre.sub);
    const __m128i lo = _mm_srai_epi16(
        _mm_adds_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, u), A), C), S);
    const __m128i hi = _mm_srai_epi16(
        _mm_adds_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, u), A), C), S);
    Store(p, _mm_packus_epi16(lo, hi));
  }
  return p;
}

template <int S>
uint8_t *ApplyLinearPre(uint8_t *p, int32_t steps, const ToneMap &map) {
  if (!map.line_pre) return ApplyLinear<S, kNone>(p, steps, map);
  if (map.pre_add != 0) return ApplyLinear<S, kAdd>(p, steps, map);
  return ApplyLinear<S, kSub>(p, steps, map);
}

// ClampLevel(M + float(d) * f) of 4 lanes: the same single-precision
// operations in the same order. max(0, z) keeps z unless 0 > z and min(z,
// 255) keeps z only if z < 255, so a NaN becomes 255 as in the plain code.
inline __m128i Level(__m128i d, __m128 mean, __m128 f) {
  __m128 z = _mm_add_ps(mean, _mm_mul_ps(_mm_cvtepi32_ps(d), f));
  z = _mm_max_ps(_mm_setzero_ps(), z);
  z = _mm_min_ps(z, _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(z);
}

// The table's formula per byte, for maps without an integer form.
uint8_t *ApplyFormula(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i M = _mm_set1_epi32(map.M);
  const __m128 mean = _mm_set1_ps(static_cast<float>(map.M));
  const __m128 f = _mm_set1_ps(map.f);
  const __m128i post = _mm_set1_epi16(map.post_add);
  const PreAdd pre(map);  // the loop's stores could alias map: read it once
  for (int32_t i = 0; i < steps; ++i, p += 16) {
    const __m128i px = Load(p);
    const __m128i u = pre(px);
    const __m128i lo = _mm_unpacklo_epi8(u, zero), hi = _mm_unpackhi_epi8(u, zero);
    const __m128i t0 = Level(_mm_sub_epi32(_mm_unpacklo_epi16(lo, zero), M), mean, f);
    const __m128i t1 = Level(_mm_sub_epi32(_mm_unpackhi_epi16(lo, zero), M), mean, f);
    const __m128i t2 = Level(_mm_sub_epi32(_mm_unpacklo_epi16(hi, zero), M), mean, f);
    const __m128i t3 = Level(_mm_sub_epi32(_mm_unpackhi_epi16(hi, zero), M), mean, f);
    const __m128i a = _mm_adds_epi16(_mm_packs_epi32(t0, t1), post);
    const __m128i b = _mm_adds_epi16(_mm_packs_epi32(t2, t3), post);
    Store(p, KeepByte3(px, _mm_packus_epi16(a, b)));
  }
  return p;
}

// The threshold form on 16 bytes at a time: k >= step_at where max(k,
// step_at) is k. Byte 3 is or-ed with 0 and and-ed with all ones.
uint8_t *ApplyStep(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m128i at = _mm_set1_epi8(static_cast<char>(map.step_at));
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  for (int32_t i = 0; i < steps; ++i, p += 16) {
    const __m128i px = Load(p);
    const __m128i at_least = _mm_cmpeq_epi8(_mm_max_epu8(px, at), px);
    Store(p, _mm_and_si128(_mm_or_si128(px, colours), _mm_or_si128(at_least, byte3)));
  }
  return p;
}

}  // namespace

uint64_t LumaSumRow(const uint8_t *row, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<short>(kDiv1000Mul));
  // The luminances add up in eight 16-bit lanes for at most 256 steps (256 x
  // 255 < 2^16), then move to two 64-bit lanes, which no width can overflow.
  __m128i total = zero;
  const int32_t steps = width / (2 * kStep);
  const uint8_t *p = row;
  for (int32_t done = 0; done < steps;) {
    const int32_t run = steps - done < 256 ? steps - done : 256;
    __m128i acc = zero;
    for (int32_t i = 0; i < run; ++i, p += 32) {
      const __m128i y8 = _mm_packs_epi32(LumaOver8(Load(p)), LumaOver8(Load(p + 16)));
      acc = _mm_add_epi16(acc, _mm_srli_epi16(_mm_mulhi_epu16(y8, mul), kDiv1000Shift));
    }
    // The 16-bit lanes, unsigned, into 32-bit ones, then into the 64-bit lanes.
    const __m128i wide =
        _mm_add_epi32(_mm_unpacklo_epi16(acc, zero), _mm_unpackhi_epi16(acc, zero));
    total = _mm_add_epi64(
        total, _mm_add_epi64(_mm_unpacklo_epi32(wide, zero), _mm_unpackhi_epi32(wide, zero)));
    done += run;
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), total);
  return lanes[0] + lanes[1] + c::LumaSumRow(p, width - steps * 2 * kStep);
}

void ApplyRow(uint8_t *row, int32_t width, const ToneMap &map) {
  const int32_t steps = width / kStep;
  uint8_t *rest = row;
  if (map.step) {
    rest = ApplyStep(row, steps, map);
  } else if (!map.linear) {
    rest = ApplyFormula(row, steps, map);
  } else {
    switch (map.shift) {
      case 0: rest = ApplyLinearPre<0>(row, steps, map); break;
      case 1: rest = ApplyLinearPre<1>(row, steps, map); break;
      case 2: rest = ApplyLinearPre<2>(row, steps, map); break;
      case 3: rest = ApplyLinearPre<3>(row, steps, map); break;
      case 4: rest = ApplyLinearPre<4>(row, steps, map); break;
      case 5: rest = ApplyLinearPre<5>(row, steps, map); break;
      case 6: rest = ApplyLinearPre<6>(row, steps, map); break;
      default: rest = ApplyLinearPre<7>(row, steps, map); break;
    }
  }
  c::ApplyRow(rest, width - steps * kStep, map);
}

}  // namespace sse2
}  // namespace pxtone
