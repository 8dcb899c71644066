// f_BrightContrast: the export, with the rows of the newest instruction set
// that this CPU and operating system support.
#include "pxtone.h"

#include "cpu.h"
#include "tone.h"
#include "tone_rows.h"

extern "C" PXTONE_API int32_t PXTONE_CALL f_BrightContrast(uint8_t *image, int32_t width,
                                                           int32_t height, int32_t stride,
                                                           int32_t brightness,
                                                           int32_t contrast) {
  using namespace pxtone;
  return BrightContrast(image, width, height, stride, brightness, contrast,
                        RowsFor(BestIsa()));
}
