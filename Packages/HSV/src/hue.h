// HsvAdjust: the internal entry of f_HSVAdjust, which takes the table of
// rows to use as a parameter. The export passes the table of the newest set
// the CPU supports; tests and benchmarks pass each table in turn.
#ifndef PXHUE_HUE_H
#define PXHUE_HUE_H

#include <stdint.h>

namespace pxhue {

struct HueRows;

// f_HSVAdjust with the rows of `rows`: the null test and its message, the
// size test, the floating-point guard, and the rows in increasing order.
int32_t HsvAdjust(uint8_t *image, int32_t width, int32_t height, int32_t stride, float hue,
                  float saturation, float value, const HueRows &rows);

}  // namespace pxhue

#endif
