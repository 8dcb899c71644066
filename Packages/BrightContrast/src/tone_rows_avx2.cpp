// The AVX2 rows: 8 pixels (32 bytes) per step, the rows of tone_rows_simd.h
// with 16+8-bit stores of each pixel's colour bytes through general
// registers. Built with -mavx2 (this file only) and reached only where the
// CPU and the operating system support AVX2.
#include "tone_rows_simd.h"

namespace pxtone {
namespace avx2 {

uint64_t LumaSumRow_AVX2(const uint8_t *row, int32_t width) {
  return ToneRowsFor<Avx2Ops>::LumaSum(row, width);
}

void ApplyRow_AVX2(uint8_t *row, int32_t width, const ToneMap &map) {
  ToneRowsFor<Avx2Ops>::Apply(row, width, map);
}

}  // namespace avx2
}  // namespace pxtone
