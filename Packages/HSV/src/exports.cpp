// f_HSVAdjust: every pixel through RgbToHsv, the three shifts, and HsvToRgb,
// with the rows of the newest instruction set the CPU supports.
#include "pxhue.h"

#include "cpu.h"
#include "hue.h"
#include "hue_rows.h"

extern "C" PXHUE_API int32_t PXHUE_CALL f_HSVAdjust(uint8_t *image, int32_t width,
                                                    int32_t height, int32_t stride, float hue,
                                                    float saturation, float value) {
  using namespace pxhue;
  return HsvAdjust(image, width, height, stride, hue, saturation, value, RowsFor(BestIsa()));
}
