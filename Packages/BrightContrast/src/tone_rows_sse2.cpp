// The SSE2 rows: 4 pixels (16 bytes) per step, the rows of tone_rows_simd.h
// with 16+8-bit stores of each pixel's colour bytes through general
// registers.
#include "tone_rows_simd.h"

namespace pxtone {
namespace sse2 {

uint64_t LumaSumRow_SSE2(const uint8_t *row, int32_t width) {
  return ToneRowsFor<Sse2Ops>::LumaSum(row, width);
}

void ApplyRow_SSE2(uint8_t *row, int32_t width, const ToneMap &map) {
  ToneRowsFor<Sse2Ops>::Apply(row, width, map);
}

}  // namespace sse2
}  // namespace pxtone
