// f_HSVAdjust: every pixel through RgbToHsv, the three shifts, and HsvToRgb.
#include "pxhue.h"

#include <stdio.h>

#include "fp_env.h"
#include "hsv_convert.h"

namespace pxhue {
namespace {

// x limited to 0..1 by two ordered comparisons: a NaN fails both and gives 1.
float LimitUnit(float x) {
  if (x < 0.0f) return 0.0f;
  if (x < 1.0f) return x;
  return 1.0f;
}

// One pass over the rows in increasing order, each pixel finished before the
// next is read, so overlapping rows are adjusted once for each row they
// belong to. Rows are reached by stepping the row pointer by stride, which
// needs no width * 4 product that could overflow. Kept out of line so that
// none of its arithmetic is scheduled outside the caller's FpEnvScope.
__attribute__((noinline)) void AdjustPixels(uint8_t *image, int32_t width, int32_t height,
                                            int32_t stride, float hue, float saturation,
                                            float value) {
  uint8_t *row = image;
  for (int32_t y = 0; y < height; ++y) {
    if (y > 0) row += stride;
    uint8_t *px = row;
    for (int32_t x = 0; x < width; ++x, px += 4) {
      uint8_t B = px[0];
      uint8_t G = px[1];
      uint8_t R = px[2];
      float h, s, v;
      RgbToHsv(R, G, B, h, s, v);

      // One wrap only: a sum of exactly 360 stays, a negative sum is left to
      // HsvToRgb.
      const float sum = h + hue;
      h = sum > 360.0f ? sum - 360.0f : sum;
      s = LimitUnit(s + saturation);
      v = LimitUnit(v + value);

      HsvToRgb(h, s, v, R, G, B);
      px[0] = B;
      px[1] = G;
      px[2] = R;
    }
  }
}

}  // namespace
}  // namespace pxhue

extern "C" PXHUE_API int32_t PXHUE_CALL f_HSVAdjust(uint8_t *image, int32_t width,
                                                    int32_t height, int32_t stride, float hue,
                                                    float saturation, float value) {
  if (image == nullptr) {
    // Flushed here: a host whose C runtime is not this library's never
    // flushes this stream for it.
    printf("input image is null!");
    fflush(stdout);
    return -1;
  }
  if (width <= 0 || height <= 0) return 0;

  pxhue::FpEnvScope fp_env;
  pxhue::AdjustPixels(image, width, height, stride, hue, saturation, value);
  return 0;
}
