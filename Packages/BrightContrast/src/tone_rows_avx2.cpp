// The AVX2 rows: 8 pixels (32 bytes) per step; the pixels left over at the
// end of a row go through the plain rows, so nothing after the last pixel is
// ever read or stored to. The same steps as the SSE2 rows, twice as wide: all
// of them work within 128-bit lanes, which the packs undo in order. Built
// with -mavx2 (this file only) and reached only where the CPU and the
// operating system support AVX2.
#include <immintrin.h>

#include <stddef.h>

#include "tone_rows.h"

namespace pxtone {
namespace avx2 {
namespace {

constexpr int32_t kStep = 8;  // pixels per vector

inline __m256i Load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void Store(uint8_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// (299 R + 587 G + 114 B) / 8 of 8 pixels, one per 32-bit lane: B and R as
// 16-bit lanes times (114, 299), G and A times (587, 0).
inline __m256i LumaOver8(__m256i px) {
  const __m256i br = _mm256_madd_epi16(_mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF)),
                                    _mm256_set1_epi32((299 << 16) | 114));
  const __m256i g = _mm256_madd_epi16(_mm256_srli_epi16(px, 8), _mm256_set1_epi32(587));
  return _mm256_srli_epi32(_mm256_add_epi32(br, g), 3);
}

// Bytes 0..2 of each pixel from `mapped`, byte 3 from `px`.
inline __m256i KeepByte3(__m256i px, __m256i mapped) {
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm256_blendv_epi8(mapped, px, byte3);
}

// u = k + pre_add - pre_sub per byte, saturated: k + b clamped when c > 0.
// Byte 3 gets 0 added and 0 taken away.
struct PreAdd {
  explicit PreAdd(const ToneMap &map)
      : add(_mm256_set1_epi32(static_cast<int>(map.pre_add * 0x010101u))),
        sub(_mm256_set1_epi32(static_cast<int>(map.pre_sub * 0x010101u))) {}
  __m256i operator()(__m256i px) const { return _mm256_subs_epu8(_mm256_adds_epu8(px, add), sub); }
  __m256i add, sub;
};

// Which saturating steps u needs: at most one of them is not a no-op.
enum Pre { kNone, kAdd, kSub };

// The integer form (LinearEntry) on 32 bytes at a time. Byte 3 takes the
// same steps with a slope of exactly 2^S and no offset, which gives it back
// unchanged, so no blend is needed: (u * 256 * 256 * 2^S) >> 16 = u * 2^S,
// at most 255 * 128, and that shifted right by S is u.
template <int S, Pre P>
uint8_t *ApplyLinear(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m256i zero = _mm256_setzero_si256();
  const auto a = static_cast<short>(map.A);
  const auto alpha_a = static_cast<short>(256 << S);
  const __m256i A = _mm256_set_epi16(alpha_a, a, a, a, alpha_a, a, a, a, alpha_a, a, a, a,
                                     alpha_a, a, a, a);
  const short c = map.C;
  const __m256i C = _mm256_set_epi16(0, c, c, c, 0, c, c, c, 0, c, c, c, 0, c, c, c);
  const PreAdd pre(map);  // the loop's stores could alias map: read it once
  for (int32_t i = 0; i < steps; ++i, p += 32) {
    __m256i u = Load(p);
    if (P == kAdd) u = _mm256_adds_epu8(u, pre.add);
    if (P == kSub) u = _mm256_subs_epu8(u, pre.sub);
    const __m256i lo = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, u), A), C), S);
    const __m256i hi = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, u), A), C), S);
    Store(p, _mm256_packus_epi16(lo, hi));
  }
  return p;
}

template <int S>
uint8_t *ApplyLinearPre(uint8_t *p, int32_t steps, const ToneMap &map) {
  if (!map.line_pre) return ApplyLinear<S, kNone>(p, steps, map);
  if (map.pre_add != 0) return ApplyLinear<S, kAdd>(p, steps, map);
  return ApplyLinear<S, kSub>(p, steps, map);
}

// ClampLevel(M + float(d) * f) of 8 lanes: the same single-precision
// operations in the same order. max(0, z) keeps z unless 0 > z and min(z,
// 255) keeps z only if z < 255, so a NaN becomes 255 as in the plain code.
inline __m256i Level(__m256i d, __m256 mean, __m256 f) {
  __m256 z = _mm256_add_ps(mean, _mm256_mul_ps(_mm256_cvtepi32_ps(d), f));
  z = _mm256_max_ps(_mm256_setzero_ps(), z);
  z = _mm256_min_ps(z, _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(z);
}

// The table's formula per byte, for maps without an integer form.
uint8_t *ApplyFormula(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i M = _mm256_set1_epi32(map.M);
  const __m256 mean = _mm256_set1_ps(static_cast<float>(map.M));
  const __m256 f = _mm256_set1_ps(map.f);
  const __m256i post = _mm256_set1_epi16(map.post_add);
  const PreAdd pre(map);  // the loop's stores could alias map: read it once
  for (int32_t i = 0; i < steps; ++i, p += 32) {
    const __m256i px = Load(p);
    const __m256i u = pre(px);
    const __m256i lo = _mm256_unpacklo_epi8(u, zero), hi = _mm256_unpackhi_epi8(u, zero);
    const __m256i t0 = Level(_mm256_sub_epi32(_mm256_unpacklo_epi16(lo, zero), M), mean, f);
    const __m256i t1 = Level(_mm256_sub_epi32(_mm256_unpackhi_epi16(lo, zero), M), mean, f);
    const __m256i t2 = Level(_mm256_sub_epi32(_mm256_unpacklo_epi16(hi, zero), M), mean, f);
    const __m256i t3 = Level(_mm256_sub_epi32(_mm256_unpackhi_epi16(hi, zero), M), mean, f);
    const __m256i a = _mm256_adds_epi16(_mm256_packs_epi32(t0, t1), post);
    const __m256i b = _mm256_adds_epi16(_mm256_packs_epi32(t2, t3), post);
    Store(p, KeepByte3(px, _mm256_packus_epi16(a, b)));
  }
  return p;
}

// The threshold form on 32 bytes at a time: k >= step_at where max(k,
// step_at) is k. Byte 3 is or-ed with 0 and and-ed with all ones.
uint8_t *ApplyStep(uint8_t *p, int32_t steps, const ToneMap &map) {
  const __m256i at = _mm256_set1_epi8(static_cast<char>(map.step_at));
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
  for (int32_t i = 0; i < steps; ++i, p += 32) {
    const __m256i px = Load(p);
    const __m256i at_least = _mm256_cmpeq_epi8(_mm256_max_epu8(px, at), px);
    Store(p, _mm256_and_si256(_mm256_or_si256(px, colours), _mm256_or_si256(at_least, byte3)));
  }
  return p;
}

}  // namespace

uint64_t LumaSumRow(const uint8_t *row, int32_t width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(kDiv1000Mul));
  // The luminances add up in sixteen 16-bit lanes for at most 256 steps (256
  // x 255 < 2^16), then move to four 64-bit lanes, which no width can
  // overflow.
  __m256i total = zero;
  const int32_t steps = width / (2 * kStep);
  const uint8_t *p = row;
  for (int32_t done = 0; done < steps;) {
    const int32_t run = steps - done < 256 ? steps - done : 256;
    __m256i acc = zero;
    for (int32_t i = 0; i < run; ++i, p += 64) {
      const __m256i y8 = _mm256_packs_epi32(LumaOver8(Load(p)), LumaOver8(Load(p + 32)));
      acc = _mm256_add_epi16(acc,
                             _mm256_srli_epi16(_mm256_mulhi_epu16(y8, mul), kDiv1000Shift));
    }
    // The 16-bit lanes, unsigned, into 32-bit ones, then into the 64-bit lanes.
    const __m256i wide =
        _mm256_add_epi32(_mm256_unpacklo_epi16(acc, zero), _mm256_unpackhi_epi16(acc, zero));
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_unpacklo_epi32(wide, zero),
                                                     _mm256_unpackhi_epi32(wide, zero)));
    done += run;
  }
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + c::LumaSumRow(p, width - steps * 2 * kStep);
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

}  // namespace avx2
}  // namespace pxtone
