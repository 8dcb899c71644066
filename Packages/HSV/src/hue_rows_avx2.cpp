// The AVX2 row of f_HSVAdjust: the row of hue_rows_simd.h over V256, eight
// pixels at a time. Of each pixel only bytes 0..2 are stored, by one 16-bit
// and one 8-bit store, and nothing past the last pixel's byte 2 is read; rows
// of fewer than eight pixels go through the SSE2 row.
#include "hue_rows_simd.h"

namespace pxhue {
namespace avx2 {

void HsvAdjustRow_AVX2(uint8_t *row, int32_t width, const HueShift &shift) {
  if (width < V256::kLanes) {
    sse2::HsvAdjustRow_SSE2(row, width, shift);
    return;
  }
  RowByRuns<V256>::Adjust(row, width, shift);
}

}  // namespace avx2
}  // namespace pxhue
