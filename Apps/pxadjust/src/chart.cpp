#include "chart.h"

namespace pxadjust {

namespace {

struct Rgb {
  int r, g, b;
};

void Put(BgraImage *image, int32_t x, int32_t y, Rgb c) {
  uint8_t *p = image->Row(y) + static_cast<size_t>(x) * 4;
  p[0] = static_cast<uint8_t>(c.b);
  p[1] = static_cast<uint8_t>(c.g);
  p[2] = static_cast<uint8_t>(c.r);
  p[3] = 255;
}

int ISqrt(int n) {
  int r = 0;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// Hue 0..1535 (six sectors of 256), saturation 0..255, value 255.
Rgb FromHue(int hue, int sat) {
  const int f = hue % 256;
  const int p = 255 - sat;
  const int q = 255 - sat * f / 255;
  const int t = 255 - sat * (255 - f) / 255;
  switch (hue / 256) {
    case 0: return {255, t, p};
    case 1: return {q, 255, p};
    case 2: return {p, 255, t};
    case 3: return {p, q, 255};
    case 4: return {t, p, 255};
    default: return {255, p, q};
  }
}

// A monotonic angle of (dx, dy) in 0..1535 from ratios of integers (the
// "diamond angle"), so no trigonometry and no rounding differences.
int PseudoAngle(int dx, int dy) {
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const int sum = ax + ay;
  if (sum == 0) return 0;
  int quadrant = 0, num = 0;
  if (dy >= 0 && dx > 0) quadrant = 0, num = ay;
  else if (dy > 0) quadrant = 1, num = ax;
  else if (dx < 0) quadrant = 2, num = ay;
  else quadrant = 3, num = ax;
  return (quadrant * 384 + num * 384 / sum) % 1536;
}

Rgb Mix(Rgb a, Rgb b, int num, int den) {
  return {a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den,
          a.b + (b.b - a.b) * num / den};
}

}  // namespace

void DrawChart(BgraImage *image) {
  const Rgb black{16, 16, 16}, white{240, 240, 240}, grey{128, 128, 128};

  // Hue wheel on grey.
  const int cx = 80, cy = 80, radius = 74;
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const int dx = x - cx, dy = cy - y;
      const int d2 = dx * dx + dy * dy;
      if (d2 > radius * radius) {
        Put(image, x, y, grey);
      } else {
        const int sat = ISqrt(d2) * 255 / radius;
        Put(image, x, y, FromHue(PseudoAngle(dx, dy), sat));
      }
    }

  // Ramps, 32 rows each, 224 columns from 0 to 255.
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 160; x < kChartWidth; ++x) {
      const int level = (x - 160) * 255 / 223;
      Rgb c{level, level, level};
      switch (y / 32) {
        case 1: c = {level, 0, 0}; break;
        case 2: c = {0, level, 0}; break;
        case 3: c = {0, 0, level}; break;
        case 4: c = Mix({150, 150, 150}, {255, 140, 0}, level, 255); break;
        default: break;
      }
      Put(image, x, y, c);
    }

  // Fine detail: single-pixel columns, single-pixel rows, 2 x 2 checks and
  // diagonal lines, 48 columns each.
  for (int32_t y = 160; y < kChartHeight; ++y)
    for (int32_t x = 0; x < 192; ++x) {
      bool dark = false;
      switch (x / 48) {
        case 0: dark = x % 2 == 0; break;
        case 1: dark = y % 2 == 0; break;
        case 2: dark = (x / 2 + y / 2) % 2 == 0; break;
        default: dark = (x + y) % 6 < 2; break;
      }
      Put(image, x, y, dark ? black : white);
    }

  // Flat patches: red, green, blue, cyan, magenta, yellow, skin, mid grey.
  const Rgb patches[8] = {{200, 40, 40},   {40, 180, 60},  {40, 70, 200},  {40, 190, 200},
                          {190, 50, 180},  {230, 210, 40}, {224, 172, 138}, {128, 128, 128}};
  for (int32_t y = 160; y < 208; ++y)
    for (int32_t x = 192; x < kChartWidth; ++x) Put(image, x, y, patches[(x - 192) / 24]);

  // Hard edges: a light square on black, a dark red disc on light grey.
  for (int32_t y = 208; y < kChartHeight; ++y)
    for (int32_t x = 192; x < kChartWidth; ++x) {
      Rgb c;
      if (x < 288) {
        c = (x >= 228 && x < 252 && y >= 220 && y < 244) ? white : black;
      } else {
        const int dx = x - 336, dy = y - 232;
        c = dx * dx + dy * dy <= 18 * 18 ? Rgb{150, 20, 30} : Rgb{200, 200, 200};
      }
      Put(image, x, y, c);
    }
}

}  // namespace pxadjust
