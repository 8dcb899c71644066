// The exports: the core's entry points with the rows of the best set this
// CPU has.
#include "pxfocus.h"

#include "cpu.h"
#include "focus.h"
#include "focus_rows.h"

// Both exports ask the CPU anew on each call and hand the chosen row table down, so the core below
// them never picks an instruction set itself.
extern "C" PXFOCUS_API int32_t PXFOCUS_CALL f_FastGaussFilter(uint8_t *image, int32_t width,
                                                              int32_t height, int32_t stride,
                                                              float sigma) {
  using namespace pxfocus;
  GaussBlur(image, width, height, stride, sigma, RowsFor(BestIsa(), CpuSupportsAvx512Vnni()));
  // The result is 0 even where GaussBlur returned false; it does so only before the first row is
  // pushed, so the image is then unchanged.
  return 0;
}

extern "C" PXFOCUS_API int32_t PXFOCUS_CALL f_USM(uint8_t *image, int32_t width, int32_t height,
                                                  int32_t stride, int32_t radius, int32_t amount,
                                                  int32_t threshold) {
  using namespace pxfocus;
  // Unlike the blur's, the core's result goes back to the caller as it is.
  return Usm(image, width, height, stride, radius, amount, threshold,
             RowsFor(BestIsa(), CpuSupportsAvx512Vnni()));
}
