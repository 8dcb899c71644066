// The per-pixel conversions between RGB bytes and HSV floats. Internal to
// pxhue: not exported, called once each per pixel by f_HSVAdjust.
#ifndef PXHUE_HSV_CONVERT_H
#define PXHUE_HSV_CONVERT_H

#include <stdint.h>

namespace pxhue {

// R, G, B (0..255) to hue h in degrees (0 <= h < 360), saturation s and
// value v (0..1). Writes all three outputs.
void RgbToHsv(uint8_t R, uint8_t G, uint8_t B, float &h, float &s, float &v);

// Hue h in degrees (any value), saturation s and value v back to R, G, B.
// Hues from -360 to 360 are taken modulo 360; a hue above 360, one of -420
// or below, and a NaN give black; s and v are not limited. Writes R, then G,
// then B.
void HsvToRgb(float h, float s, float v, uint8_t &R, uint8_t &G, uint8_t &B);

}  // namespace pxhue

#endif
