// The SSE2 rows: 4 pixels (16 bytes) per step. Loads may cover byte 3 of a
// pixel inside the row, but nothing after the last pixel's byte 2 is read;
// stores write bytes 0..2 of each pixel only, never byte 3.
#include <emmintrin.h>

#include <stddef.h>
#include <string.h>

#include "tone_rows.h"

namespace pxtone {
namespace sse2 {
namespace {

constexpr int32_t kStep = 4;  // pixels per vector

inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// (299 R + 587 G + 114 B) / 8 of 4 pixels, one per 32-bit lane: B and R as
// 16-bit lanes times (114, 299), G and A times (587, 0).
inline __m128i LumaOver8(__m128i px) {
  const __m128i br = _mm_madd_epi16(_mm_and_si128(px, _mm_set1_epi32(0x00FF00FF)),
                                    _mm_set1_epi32((299 << 16) | 114));
  const __m128i g = _mm_madd_epi16(_mm_srli_epi16(px, 8), _mm_set1_epi32(587));
  return _mm_srli_epi32(_mm_add_epi32(br, g), 3);
}

// u = k + pre_add - pre_sub per byte, saturated: k + b clamped when c > 0.
struct PreAdd {
  explicit PreAdd(const ToneMap &map)
      : add(_mm_set1_epi8(static_cast<char>(map.pre_add))),
        sub(_mm_set1_epi8(static_cast<char>(map.pre_sub))) {}
  __m128i operator()(__m128i px) const { return _mm_subs_epu8(_mm_adds_epu8(px, add), sub); }
  __m128i add, sub;
};

// Which saturating steps u needs: at most one of them is not a no-op.
enum Pre { kNone, kAdd, kSub };

// The mappers below take 16 bytes (4 pixels) and give the mapped bytes;
// what they give in byte 3 of a pixel is never stored. Each reads the map
// once, when it is made: the rows' stores could alias it.

// The integer form (LinearEntry).
template <int S, Pre P>
struct LinearMapper {
  explicit LinearMapper(const ToneMap &map)
      : A(_mm_set1_epi16(static_cast<short>(map.A))), C(_mm_set1_epi16(map.C)), pre(map) {}
  __m128i operator()(__m128i px) const {
    const __m128i zero = _mm_setzero_si128();
    __m128i u = px;
    if (P == kAdd) u = _mm_adds_epu8(u, pre.add);
    if (P == kSub) u = _mm_subs_epu8(u, pre.sub);
    const __m128i lo = _mm_srai_epi16(
        _mm_adds_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, u), A), C), S);
    const __m128i hi = _mm_srai_epi16(
        _mm_adds_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, u), A), C), S);
    return _mm_packus_epi16(lo, hi);
  }
  __m128i A, C;
  PreAdd pre;
};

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
struct FormulaMapper {
  explicit FormulaMapper(const ToneMap &map)
      : M(_mm_set1_epi32(map.M)),
        mean(_mm_set1_ps(static_cast<float>(map.M))),
        f(_mm_set1_ps(map.f)),
        post(_mm_set1_epi16(map.post_add)),
        pre(map) {}
  __m128i operator()(__m128i px) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i u = pre(px);
    const __m128i lo = _mm_unpacklo_epi8(u, zero), hi = _mm_unpackhi_epi8(u, zero);
    const __m128i t0 = Level(_mm_sub_epi32(_mm_unpacklo_epi16(lo, zero), M), mean, f);
    const __m128i t1 = Level(_mm_sub_epi32(_mm_unpackhi_epi16(lo, zero), M), mean, f);
    const __m128i t2 = Level(_mm_sub_epi32(_mm_unpacklo_epi16(hi, zero), M), mean, f);
    const __m128i t3 = Level(_mm_sub_epi32(_mm_unpackhi_epi16(hi, zero), M), mean, f);
    const __m128i a = _mm_adds_epi16(_mm_packs_epi32(t0, t1), post);
    const __m128i b = _mm_adds_epi16(_mm_packs_epi32(t2, t3), post);
    return _mm_packus_epi16(a, b);
  }
  __m128i M;
  __m128 mean, f;
  __m128i post;
  PreAdd pre;
};

// The threshold form: 255 where k >= step_at, that is where max(k, step_at)
// is k, else 0.
struct StepMapper {
  explicit StepMapper(const ToneMap &map) : at(_mm_set1_epi8(static_cast<char>(map.step_at))) {}
  __m128i operator()(__m128i px) const { return _mm_cmpeq_epi8(_mm_max_epu8(px, at), px); }
  __m128i at;
};

// Bytes 0..2 of the pixel at px from the low three bytes of `bgra`: a 16-bit
// store and an 8-bit one, so that byte 3 is never written (not even with
// the value it had).
inline void PutColour(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
  px[2] = static_cast<uint8_t>(bgra >> 16);
}

// The colour bytes of the 4 pixels of v to p. Through general registers:
// cheaper than extracting words or bytes to memory, and byte-masked stores
// (maskmovdqu) are non-temporal and many times slower.
inline void PutPixels(uint8_t *p, __m128i v) {
#if defined(__x86_64__)
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  const auto hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  PutColour(p, static_cast<uint32_t>(lo));
  PutColour(p + 4, static_cast<uint32_t>(lo >> 32));
  PutColour(p + 8, static_cast<uint32_t>(hi));
  PutColour(p + 12, static_cast<uint32_t>(hi >> 32));
#else
  PutColour(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
  PutColour(p + 4, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4))));
  PutColour(p + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
  PutColour(p + 12, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 12))));
#endif
}

// The last kStep pixels of a row of `width` pixels (width >= 1) as one
// vector, the last pixel in the top 4 bytes, without reading past its byte
// 2: the 16 bytes that end there, moved down by one byte. Rows too short for it
// are copied (bytes 0..2 of the last pixel the last byte copied) into the
// top of a zeroed block.
inline __m128i LoadLast(const uint8_t *row, int32_t width) {
  const ptrdiff_t bytes = 4 * ptrdiff_t{width} - 1;  // a row may exceed 2^31 bytes
  if (bytes >= 16) return _mm_srli_si128(Load(row + bytes - 16), 1);
  alignas(16) uint8_t block[16] = {};
  memcpy(block + 15 - bytes, row, static_cast<size_t>(bytes));
  return _mm_load_si128(reinterpret_cast<const __m128i *>(block));
}

// The rows of one mapper: whole vectors up to the one that holds the last
// pixel, then that one from LoadLast, of which only the pixels not yet
// mapped are stored.
template <typename Mapper>
void ApplyWith(uint8_t *row, int32_t width, const ToneMap &map) {
  const Mapper mapper(map);
  const int32_t steps = (width - 1) / kStep;
  uint8_t *p = row;
  for (int32_t i = 0; i < steps; ++i, p += 4 * kStep) PutPixels(p, mapper(Load(p)));
  const int32_t left = width - steps * kStep;  // 1..kStep
  alignas(16) uint32_t last[kStep];
  _mm_store_si128(reinterpret_cast<__m128i *>(last), mapper(LoadLast(row, width)));
  for (int32_t i = 0; i < left; ++i) PutColour(p + 4 * i, last[kStep - left + i]);
}

template <int S>
void ApplyLinear(uint8_t *row, int32_t width, const ToneMap &map) {
  if (!map.line_pre) return ApplyWith<LinearMapper<S, kNone>>(row, width, map);
  if (map.pre_add != 0) return ApplyWith<LinearMapper<S, kAdd>>(row, width, map);
  ApplyWith<LinearMapper<S, kSub>>(row, width, map);
}

}  // namespace

uint64_t LumaSumRow_SSE2(const uint8_t *row, int32_t width) {
  if (width <= 0) return 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<short>(kDiv1000Mul));
  // The truncated luminances of 8 pixels, one per 16-bit lane.
  auto luma = [&](__m128i px0, __m128i px1) {
    const __m128i y8 = _mm_packs_epi32(LumaOver8(px0), LumaOver8(px1));
    return _mm_srli_epi16(_mm_mulhi_epu16(y8, mul), kDiv1000Shift);
  };
  // 16-bit lanes, unsigned, into the two 64-bit lanes of total, which no
  // width can overflow.
  __m128i total = zero;
  auto add = [&](__m128i acc) {
    const __m128i wide =
        _mm_add_epi32(_mm_unpacklo_epi16(acc, zero), _mm_unpackhi_epi16(acc, zero));
    total = _mm_add_epi64(
        total, _mm_add_epi64(_mm_unpacklo_epi32(wide, zero), _mm_unpackhi_epi32(wide, zero)));
  };
  // Whole steps of 8 pixels up to the one that holds the last pixel. The
  // luminances add up in 16-bit lanes for at most 256 steps (256 x 255 <
  // 2^16) at a time.
  const int32_t steps = (width - 1) / (2 * kStep);
  const uint8_t *p = row;
  for (int32_t done = 0; done < steps;) {
    const int32_t run = steps - done < 256 ? steps - done : 256;
    __m128i acc = zero;
    for (int32_t i = 0; i < run; ++i, p += 32) acc = _mm_add_epi16(acc, luma(Load(p), Load(p + 16)));
    add(acc);
    done += run;
  }
  // The 1..8 pixels left: the last 4 from LoadLast, the pixels it holds
  // that came before them set to 0 (whose luminance is 0), and the 4
  // before those, if there are more than 4 left, with a plain load.
  static const int32_t kKeep[2 * kStep] = {0, 0, 0, 0, -1, -1, -1, -1};
  const int32_t left = width - steps * 2 * kStep;
  const int32_t in_last = left > kStep ? left - kStep : left;
  const __m128i last =
      _mm_and_si128(LoadLast(row, width),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(kKeep + in_last)));
  add(luma(left > kStep ? Load(p) : zero, last));
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), total);
  return lanes[0] + lanes[1];
}

void ApplyRow_SSE2(uint8_t *row, int32_t width, const ToneMap &map) {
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

}  // namespace sse2
}  // namespace pxtone
