// RgbToHsv and HsvToRgb: hexcone HSV with six sectors of 60 degrees. Each
// step is done in the width written, 32-bit float or 64-bit double, since the
// bytes that come back depend on it.
#include "hsv_convert.h"

namespace pxhue {
namespace {

// A byte scaled to 0..1: the quotient in 64-bit, rounded to 32-bit once.
float ScaleByte(uint8_t c) { return static_cast<float>(static_cast<double>(c) / 255.0); }

// A channel result to a byte: x = c * 255 in 64-bit, limited to 0..255 by
// two ordered comparisons (NaN fails the second and gives 255), then
// truncated toward zero.
uint8_t ChannelByte(float c) {
  const double x = static_cast<double>(c) * 255.0;
  double level;
  if (x < 0.0) {
    level = 0.0;
  } else if (x < 255.0) {
    level = x;
  } else {
    level = 255.0;
  }
  return static_cast<uint8_t>(static_cast<int32_t>(level));
}

// The sector of hue h: its integer part, truncated toward zero, divided by
// 60. A NaN or a hue whose integer part does not fit int32 gets -1, a
// sector outside 0..5, without being converted (that conversion would be
// undefined).
int32_t Sector(float h) {
  // -2^31 and 2^31 are exact floats; every float in between truncates to
  // an int32, and no float lies between -2^31 - 1 and -2^31.
  if (!(h >= -2147483648.0f && h < 2147483648.0f)) return -1;
  return static_cast<int32_t>(h) / 60;
}

}  // namespace

void RgbToHsv(uint8_t R, uint8_t G, uint8_t B, float &h, float &s, float &v) {
  const float r = ScaleByte(R);
  const float g = ScaleByte(G);
  const float b = ScaleByte(B);

  float max = r;
  if (g > max) max = g;
  if (b > max) max = b;
  float min = r;
  if (g < min) min = g;
  if (b < min) min = b;

  // Ties for the largest channel go to red, then green: exact equalities.
  if (max == min) {
    h = 0.0f;
  } else {
    const double range = static_cast<double>(max - min);
    if (max == r) {
      const double diff = static_cast<double>(g - b);
      if (g >= b) {
        h = static_cast<float>(diff * 60.0 / range);
      } else {
        h = static_cast<float>(diff * 60.0 / range + 360.0);
      }
    } else if (max == g) {
      const double diff = static_cast<double>(b - r);
      h = static_cast<float>(diff * 60.0 / range + 120.0);
    } else {
      const double diff = static_cast<double>(r - g);
      h = static_cast<float>(diff * 60.0 / range + 240.0);
    }
  }

  if (max == 0.0f) {
    s = 0.0f;
  } else {
    s = (max - min) / max;
  }
  v = max;
}

void HsvToRgb(float h, float s, float v, uint8_t &R, uint8_t &G, uint8_t &B) {
  if (h < 0.0f) h = 360.0f + h;
  if (h == 360.0f) h = 0.0f;

  const int32_t i = Sector(h);
  const float f = h / 60.0f - static_cast<float>(i);

  const double sd = static_cast<double>(s);
  const double vd = static_cast<double>(v);
  const double fd = static_cast<double>(f);
  const float p = static_cast<float>(vd * (1.0 - sd));
  const float q = static_cast<float>(vd * (1.0 - static_cast<double>(f * s)));
  const float t = static_cast<float>(vd * (1.0 - (1.0 - fd) * sd));

  float red = 0.0f, green = 0.0f, blue = 0.0f;
  switch (i) {
    case 0: red = v; green = t; blue = p; break;
    case 1: red = q; green = v; blue = p; break;
    case 2: red = p; green = v; blue = t; break;
    case 3: red = p; green = q; blue = v; break;
    case 4: red = t; green = p; blue = v; break;
    case 5: red = v; green = p; blue = q; break;
    default: break;
  }

  R = ChannelByte(red);
  G = ChannelByte(green);
  B = ChannelByte(blue);
}

}  // namespace pxhue
