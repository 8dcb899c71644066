// The SSE2 row of f_HSVAdjust: the row of hue_rows_simd.h over V128, four
// pixels at a time. Of each pixel only bytes 0..2 are stored, by one 16-bit
// and one 8-bit store, and nothing past the last pixel's byte 2 is read; rows
// of fewer than four pixels go through the scalar row.
#include "hue_rows_simd.h"

namespace pxhue {
namespace sse2 {

void HsvAdjustRow_SSE2(uint8_t *row, int32_t width, const HueShift &shift) {
  if (width < V128::kLanes) {
    c::HsvAdjustRow_C(row, width, shift);
    return;
  }
  RowByRuns<V128>::Adjust(row, width, shift);
}

}  // namespace sse2
}  // namespace pxhue
