// f_Saturation: the rows of the newest instruction set this CPU supports.
#include "pxvivid.h"

#include "cpu.h"
#include "vivid.h"
#include "vivid_rows.h"

extern "C" PXVIVID_API int32_t PXVIVID_CALL f_Saturation(uint8_t *image, int32_t width,
                                                         int32_t height, int32_t stride,
                                                         int32_t amount) {
  using namespace pxvivid;
  return Saturation(image, width, height, stride, amount, RowsFor(BestIsa()));
}
