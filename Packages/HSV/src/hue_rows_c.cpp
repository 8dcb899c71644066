// The scalar row of f_HSVAdjust.
#include "hsv_convert.h"
#include "hue_rows.h"

namespace pxhue {
namespace {

// x limited to 0..1 by two ordered comparisons: a NaN fails both and gives 1.
float LimitUnit(float x) {
  if (x < 0.0f) return 0.0f;
  if (x < 1.0f) return x;
  return 1.0f;
}

}  // namespace

namespace c {

void HsvAdjustRow_C(uint8_t *row, int32_t width, const HueShift &shift) {
  uint8_t *px = row;
  for (int32_t x = 0; x < width; ++x, px += 4) {
    uint8_t B = px[0];
    uint8_t G = px[1];
    uint8_t R = px[2];
    float h, s, v;
    RgbToHsv(R, G, B, h, s, v);

    // One wrap only: a sum of exactly 360 stays, a negative sum is left to
    // HsvToRgb.
    const float sum = h + shift.hue;
    h = sum > 360.0f ? sum - 360.0f : sum;
    s = LimitUnit(s + shift.saturation);
    v = LimitUnit(v + shift.value);

    HsvToRgb(h, s, v, R, G, B);
    px[0] = B;
    px[1] = G;
    px[2] = R;
  }
}

}  // namespace c

}  // namespace pxhue
