// The AVX2 rows: 8 pixels (32 bytes) per step. Loads may cover byte 3 of a
// pixel inside the row, but nothing after the last pixel's byte 2 is read;
// stores write bytes 0..2 of each pixel only, never byte 3. The same steps
// as the SSE2 rows, twice as wide: all of them work within 128-bit lanes,
// which the packs undo in order. Built with -mavx2 (this file only) and
// reached only where the CPU and the operating system support AVX2.
#include <immintrin.h>

#include <stddef.h>
#include <string.h>

#include "tone_rows.h"

namespace pxtone {
namespace avx2 {
namespace {

constexpr int32_t kStep = 8;  // pixels per vector

inline __m256i Load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// (299 R + 587 G + 114 B) / 8 of 8 pixels, one per 32-bit lane: B and R as
// 16-bit lanes times (114, 299), G and A times (587, 0).
inline __m256i LumaOver8(__m256i px) {
  const __m256i br = _mm256_madd_epi16(_mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF)),
                                    _mm256_set1_epi32((299 << 16) | 114));
  const __m256i g = _mm256_madd_epi16(_mm256_srli_epi16(px, 8), _mm256_set1_epi32(587));
  return _mm256_srli_epi32(_mm256_add_epi32(br, g), 3);
}

// u = k + pre_add - pre_sub per byte, saturated: k + b clamped when c > 0.
struct PreAdd {
  explicit PreAdd(const ToneMap &map)
      : add(_mm256_set1_epi8(static_cast<char>(map.pre_add))),
        sub(_mm256_set1_epi8(static_cast<char>(map.pre_sub))) {}
  __m256i operator()(__m256i px) const {
    return _mm256_subs_epu8(_mm256_adds_epu8(px, add), sub);
  }
  __m256i add, sub;
};

// Which saturating steps u needs: at most one of them is not a no-op.
enum Pre { kNone, kAdd, kSub };

// The mappers below take 32 bytes (8 pixels) and give the mapped bytes;
// what they give in byte 3 of a pixel is never stored. Each reads the map
// once, when it is made: the rows' stores could alias it.

// The integer form (LinearEntry).
template <int S, Pre P>
struct LinearMapper {
  explicit LinearMapper(const ToneMap &map)
      : A(_mm256_set1_epi16(static_cast<short>(map.A))), C(_mm256_set1_epi16(map.C)), pre(map) {}
  __m256i operator()(__m256i px) const {
    const __m256i zero = _mm256_setzero_si256();
    __m256i u = px;
    if (P == kAdd) u = _mm256_adds_epu8(u, pre.add);
    if (P == kSub) u = _mm256_subs_epu8(u, pre.sub);
    const __m256i lo = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, u), A), C), S);
    const __m256i hi = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, u), A), C), S);
    return _mm256_packus_epi16(lo, hi);
  }
  __m256i A, C;
  PreAdd pre;
};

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
struct FormulaMapper {
  explicit FormulaMapper(const ToneMap &map)
      : M(_mm256_set1_epi32(map.M)),
        mean(_mm256_set1_ps(static_cast<float>(map.M))),
        f(_mm256_set1_ps(map.f)),
        post(_mm256_set1_epi16(map.post_add)),
        pre(map) {}
  __m256i operator()(__m256i px) const {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i u = pre(px);
    const __m256i lo = _mm256_unpacklo_epi8(u, zero), hi = _mm256_unpackhi_epi8(u, zero);
    const __m256i t0 = Level(_mm256_sub_epi32(_mm256_unpacklo_epi16(lo, zero), M), mean, f);
    const __m256i t1 = Level(_mm256_sub_epi32(_mm256_unpackhi_epi16(lo, zero), M), mean, f);
    const __m256i t2 = Level(_mm256_sub_epi32(_mm256_unpacklo_epi16(hi, zero), M), mean, f);
    const __m256i t3 = Level(_mm256_sub_epi32(_mm256_unpackhi_epi16(hi, zero), M), mean, f);
    const __m256i a = _mm256_adds_epi16(_mm256_packs_epi32(t0, t1), post);
    const __m256i b = _mm256_adds_epi16(_mm256_packs_epi32(t2, t3), post);
    return _mm256_packus_epi16(a, b);
  }
  __m256i M;
  __m256 mean, f;
  __m256i post;
  PreAdd pre;
};

// The threshold form: 255 where k >= step_at, that is where max(k, step_at)
// is k, else 0.
struct StepMapper {
  explicit StepMapper(const ToneMap &map)
      : at(_mm256_set1_epi8(static_cast<char>(map.step_at))) {}
  __m256i operator()(__m256i px) const {
    return _mm256_cmpeq_epi8(_mm256_max_epu8(px, at), px);
  }
  __m256i at;
};

// Bytes 0..2 of the pixel at px from the low three bytes of `bgra`: a 16-bit
// store and an 8-bit one, so that byte 3 is never written (not even with
// the value it had).
inline void PutColour(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
  px[2] = static_cast<uint8_t>(bgra >> 16);
}

// The colour bytes of the 4 pixels of v to p, through general registers (as
// in the SSE2 rows: cheaper than vpextrw / vpextrb to memory, and far
// cheaper than byte-masked stores).
inline void PutPixels4(uint8_t *p, __m128i v) {
#if defined(__x86_64__)
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  const auto hi = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
  PutColour(p, static_cast<uint32_t>(lo));
  PutColour(p + 4, static_cast<uint32_t>(lo >> 32));
  PutColour(p + 8, static_cast<uint32_t>(hi));
  PutColour(p + 12, static_cast<uint32_t>(hi >> 32));
#else
  PutColour(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
  PutColour(p + 4, static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
  PutColour(p + 8, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
  PutColour(p + 12, static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
#endif
}

inline void PutPixels(uint8_t *p, __m256i v) {
  PutPixels4(p, _mm256_castsi256_si128(v));
  PutPixels4(p + 16, _mm256_extracti128_si256(v, 1));
}

// The last kStep pixels of a row of `width` pixels (width >= 1) as one
// vector, the last pixel in the top 4 bytes, without reading past its byte
// 2: the 32 bytes that end there, moved down by one byte across the lanes.
// Rows too short for it are copied (bytes 0..2 of the last pixel the last
// byte copied) into the top of a zeroed block.
inline __m256i LoadLast(const uint8_t *row, int32_t width) {
  const ptrdiff_t bytes = 4 * ptrdiff_t{width} - 1;  // a row may exceed 2^31 bytes
  if (bytes >= 32) {
    const __m256i v = Load(row + bytes - 32);
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
  }
  alignas(32) uint8_t block[32] = {};
  memcpy(block + 31 - bytes, row, static_cast<size_t>(bytes));
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(block));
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
  alignas(32) uint32_t last[kStep];
  _mm256_store_si256(reinterpret_cast<__m256i *>(last), mapper(LoadLast(row, width)));
  for (int32_t i = 0; i < left; ++i) PutColour(p + 4 * i, last[kStep - left + i]);
}

template <int S>
void ApplyLinear(uint8_t *row, int32_t width, const ToneMap &map) {
  if (!map.line_pre) return ApplyWith<LinearMapper<S, kNone>>(row, width, map);
  if (map.pre_add != 0) return ApplyWith<LinearMapper<S, kAdd>>(row, width, map);
  ApplyWith<LinearMapper<S, kSub>>(row, width, map);
}

}  // namespace

uint64_t LumaSumRow_AVX2(const uint8_t *row, int32_t width) {
  if (width <= 0) return 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(kDiv1000Mul));
  // The truncated luminances of 16 pixels, one per 16-bit lane.
  auto luma = [&](__m256i px0, __m256i px1) {
    const __m256i y8 = _mm256_packs_epi32(LumaOver8(px0), LumaOver8(px1));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(y8, mul), kDiv1000Shift);
  };
  // 16-bit lanes, unsigned, into the four 64-bit lanes of total, which no
  // width can overflow.
  __m256i total = zero;
  auto add = [&](__m256i acc) {
    const __m256i wide =
        _mm256_add_epi32(_mm256_unpacklo_epi16(acc, zero), _mm256_unpackhi_epi16(acc, zero));
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_unpacklo_epi32(wide, zero),
                                                     _mm256_unpackhi_epi32(wide, zero)));
  };
  // Whole steps of 16 pixels up to the one that holds the last pixel. The
  // luminances add up in 16-bit lanes for at most 256 steps (256 x 255 <
  // 2^16) at a time.
  const int32_t steps = (width - 1) / (2 * kStep);
  const uint8_t *p = row;
  for (int32_t done = 0; done < steps;) {
    const int32_t run = steps - done < 256 ? steps - done : 256;
    __m256i acc = zero;
    for (int32_t i = 0; i < run; ++i, p += 64)
      acc = _mm256_add_epi16(acc, luma(Load(p), Load(p + 32)));
    add(acc);
    done += run;
  }
  // The 1..16 pixels left: the last 8 from LoadLast, the pixels it holds
  // that came before them set to 0 (whose luminance is 0), and the 8
  // before those, if there are more than 8 left, with a plain load.
  static const int32_t kKeep[2 * kStep] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
  const int32_t left = width - steps * 2 * kStep;
  const int32_t in_last = left > kStep ? left - kStep : left;
  const __m256i last =
      _mm256_and_si256(LoadLast(row, width),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kKeep + in_last)));
  add(luma(left > kStep ? Load(p) : zero, last));
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

void ApplyRow_AVX2(uint8_t *row, int32_t width, const ToneMap &map) {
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

}  // namespace avx2
}  // namespace pxtone
