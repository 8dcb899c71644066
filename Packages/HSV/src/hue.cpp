// HsvAdjust: f_HSVAdjust with a table of rows as a parameter.
#include "hue.h"

#include <stdio.h>

#include "fp_env.h"
#include "hue_rows.h"

namespace pxhue {
namespace {

// One pass over the rows in increasing order, each row finished before the
// next is read, so overlapping rows are adjusted once for each row they
// belong to. Rows are reached by stepping the row pointer by stride, which
// needs no width * 4 product that could overflow. Kept out of line and out
// of interprocedural analysis so that none of its arithmetic is scheduled
// outside the caller's FpEnvScope.
PXHUE_OUT_OF_LINE void AdjustRows(uint8_t *image, int32_t width, int32_t height,
                                   int32_t stride, const HueShift &shift, const HueRows &rows) {
  uint8_t *row = image;
  for (int32_t y = 0; y < height; ++y) {
    if (y > 0) row += stride;
    rows.adjust_row(row, width, shift);
  }
}

}  // namespace

int32_t HsvAdjust(uint8_t *image, int32_t width, int32_t height, int32_t stride, float hue,
                  float saturation, float value, const HueRows &rows) {
  if (image == nullptr) {
    // Flushed here: a host whose C runtime is not this library's never
    // flushes this stream for it.
    printf("input image is null!");
    fflush(stdout);
    return -1;
  }
  if (width <= 0 || height <= 0) return 0;

  FpEnvScope fp_env;
  const HueShift shift{hue, saturation, value};
  AdjustRows(image, width, height, stride, shift, rows);
  return 0;
}

}  // namespace pxhue
