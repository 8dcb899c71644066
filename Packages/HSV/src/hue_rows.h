// The rows of f_HSVAdjust: the table type HsvAdjust takes (one constant
// table per instruction set) and each set's row, in a namespace per set.
#ifndef PXHUE_HUE_ROWS_H
#define PXHUE_HUE_ROWS_H

#include <stdint.h>

#include "cpu.h"

namespace pxhue {

// The three shifts of a call, as the caller gave them.
struct HueShift {
  float hue, saturation, value;
};

// Adjusts bytes 0..2 of the first `width` (> 0) pixels of one row in place,
// each pixel finished as if the pixels were taken one by one from the left.
// Stores to bytes 0..2 of each pixel only, never to byte 3, and reads nothing
// past the last pixel's byte 2. The vector rows may load byte 3 of a pixel
// that another pixel of the row follows; its value never reaches the output.
using HsvAdjustRowFn = void (*)(uint8_t *row, int32_t width, const HueShift &shift);

struct HueRows {
  Isa isa;  // the set these rows are written for
  HsvAdjustRowFn adjust_row;
};

// The table of `isa` when this build has its rows, else the C table; .isa
// tells which one it is. The caller checks that the CPU supports the set.
const HueRows &RowsFor(Isa isa);

// The plain scalar row: every pixel through RgbToHsv, the shifts and
// HsvToRgb. The statement of the behaviour; every other row gives its bytes.
namespace c {
void HsvAdjustRow_C(uint8_t *row, int32_t width, const HueShift &shift);
}  // namespace c

namespace sse2 {
void HsvAdjustRow_SSE2(uint8_t *row, int32_t width, const HueShift &shift);
}  // namespace sse2

namespace avx2 {
void HsvAdjustRow_AVX2(uint8_t *row, int32_t width, const HueShift &shift);
}  // namespace avx2

namespace avx512 {
void HsvAdjustRow_AVX512(uint8_t *row, int32_t width, const HueShift &shift);
}  // namespace avx512

}  // namespace pxhue

#endif
