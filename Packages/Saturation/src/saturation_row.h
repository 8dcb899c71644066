// Row functions of f_Saturation.
#ifndef PXVIVID_SATURATION_ROW_H
#define PXVIVID_SATURATION_ROW_H

#include <stdint.h>

namespace pxvivid {

// Adjusts bytes 0..2 of the first `width` pixels of one row in place, pixel
// by pixel from the left. k is the scaled amount, -128..128 and not 0.
void SaturationRow_C(uint8_t *row, int32_t width, int32_t k);

}  // namespace pxvivid

#endif
