// The rows of f_BrightContrast: the per-call map the second pass applies,
// the table type BrightContrast takes (one constant table per instruction
// set) and each set's rows, in a namespace per set.
#ifndef PXTONE_TONE_ROWS_H
#define PXTONE_TONE_ROWS_H

#include <stdint.h>

#include "cpu.h"

namespace pxtone {

// What the second pass applies, built once per call.
struct ToneMap {
  // BC_MAP[k] is the new value of a channel byte k: the truth.
  uint8_t BC_MAP[256];

  // The inputs of the table's formula, for rows that evaluate it per byte in
  // single precision with the same operations in the same order:
  //   u = k + pre_add - pre_sub, saturated to 0..255 (k + b clamped when
  //       c > 0, k itself otherwise),
  //   z = M + float(u - M) * f, clamped as ClampLevel does and truncated,
  //   entry = that + post_add clamped to 0..255 (b when c <= 0, else 0).
  int32_t M;
  float f;
  uint8_t pre_add, pre_sub;
  int16_t post_add;

  // When `linear` is set, the same table in 16-bit integer steps that every
  // vector row can take (LinearEntry below), checked against BC_MAP for all
  // 256 k when it was found:
  //   u = k, or with line_pre set the u of the formula above,
  //   y = (u * 256 * A) >> 16, w = y + C saturated to int16,
  //   entry = (w >> shift) clamped to 0..255.
  // A is at most 32895, so that y, at most 32766, is also a signed 16-bit
  // lane. When c > 0 the clamp of k + b is mostly absorbed by the clamp of the
  // entry, and a line in k itself saves the rows a step.
  bool linear;
  bool line_pre;
  uint16_t A;
  int16_t C;
  int32_t shift;  // 0..7

  // When `step` is set (and `linear` is not), the table is a threshold:
  // entry = 255 where k >= step_at, else 0. Thresholds are what contrast 100
  // gives, and no line fits them.
  bool step;
  uint8_t step_at;  // 1..255
};

// The u that the integer form takes for level k.
inline int32_t LineInput(const ToneMap &map, int32_t k) {
  if (!map.line_pre) return k;
  int32_t u = k + map.pre_add;
  if (u > 255) u = 255;
  u -= map.pre_sub;
  return u < 0 ? 0 : u;
}

// Entry k of the integer form, one byte as the vector rows compute it.
inline uint8_t LinearEntry(const ToneMap &map, int32_t k) {
  const int32_t u = LineInput(map, k);
  const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(u) * 256u * map.A) >> 16);
  int32_t w = y + map.C;
  if (w > 32767) w = 32767;
  if (w < -32768) w = -32768;
  const int32_t r = w >> map.shift;  // arithmetic, as psraw
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Y / 1000 for every Y in 0..255000 (the range of 299 R + 587 G + 114 B) as
// the vector rows compute it: Y / 8 fits 16 bits, its high 16 bits after the
// multiplication by kDiv1000Mul, shifted right by kDiv1000Shift more. A test
// checks every Y of the range.
constexpr uint32_t kDiv1000Mul = 33555;  // ceil(2^22 / 125)
constexpr uint32_t kDiv1000Shift = 6;
inline uint32_t Div1000(uint32_t Y) { return (((Y >> 3) * kDiv1000Mul) >> 16) >> kDiv1000Shift; }

// One table of rows per instruction set. `isa` names the set the rows were
// really built for.
struct ToneRows {
  Isa isa;
  // Whether the second pass looks for the map's integer form first
  // (FitIntegerForm): rows that apply it where it was found set this; rows
  // that read BC_MAP only would waste the search.
  bool fit_integer_form;
  // Sum of the truncated luminances of the first `width` pixels of one row.
  // Nothing after the last pixel's byte 2 is read; a vector row may load
  // byte 3 of the pixels before it, whose value never counts.
  uint64_t (*luma_sum)(const uint8_t *row, int32_t width);
  // Maps bytes 0..2 of the first `width` pixels of one row through the map,
  // in place. Only those bytes are stored to: byte 3 is never written, not
  // even with its own value, and nothing after the last pixel's byte 2 is
  // read or written.
  void (*apply)(uint8_t *row, int32_t width, const ToneMap &map);
};

// The rows of `isa` when this build has them, else the C rows (check .isa).
// Never checks the CPU: the caller does.
const ToneRows &RowsFor(Isa isa);

namespace c {
uint64_t LumaSumRow_C(const uint8_t *row, int32_t width);
void ApplyRow_C(uint8_t *row, int32_t width, const ToneMap &map);
}  // namespace c

#if defined(PX_ISA_SSE2)
namespace sse2 {
uint64_t LumaSumRow_SSE2(const uint8_t *row, int32_t width);
void ApplyRow_SSE2(uint8_t *row, int32_t width, const ToneMap &map);
}  // namespace sse2
#endif

#if defined(PX_ISA_AVX2)
namespace avx2 {
uint64_t LumaSumRow_AVX2(const uint8_t *row, int32_t width);
void ApplyRow_AVX2(uint8_t *row, int32_t width, const ToneMap &map);
}  // namespace avx2
#endif

#if defined(PX_ISA_AVX512)
namespace avx512 {
uint64_t LumaSumRow_AVX512(const uint8_t *row, int32_t width);
void ApplyRow_AVX512(uint8_t *row, int32_t width, const ToneMap &map);
}  // namespace avx512
#endif

}  // namespace pxtone

#endif
