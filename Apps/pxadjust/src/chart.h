// The built-in test chart: a picture that shows what each adjustment does,
// drawn with integer arithmetic only, so it is the same in every build.
#ifndef PXADJUST_CHART_H
#define PXADJUST_CHART_H

#include "image.h"

namespace pxadjust {

constexpr int32_t kChartWidth = 384;
constexpr int32_t kChartHeight = 256;

// Top left a hue wheel (hue by angle, saturation by distance from the
// centre); top right grey, red, green, blue and grey-to-orange ramps; bottom
// left fine lines and checks for the blur and the sharpening; bottom right
// flat colour patches and hard edges. Alpha is 255.
void DrawChart(BgraImage *image);

}  // namespace pxadjust

#endif
