// f_BrightContrast: mean luminance, the BC_MAP table, and its application.
#include "pxtone.h"

#include "fp_env.h"

namespace pxtone {
namespace {

int32_t ClampSetting(int32_t value) {
  if (value < -100) value = -100;
  if (value >= 100) value = 100;
  return value;
}

int32_t ClampByte(int32_t value) {
  if (value < 0) return 0;
  if (value >= 255) return 255;
  return value;
}

// Clamps z to 0..255 with two ordered comparisons (+inf gives 255, -inf 0,
// NaN 255) and truncates toward zero.
int32_t ClampLevel(float z) {
  if (z < 0.0f) z = 0.0f;
  if (!(z < 255.0f)) z = 255.0f;
  return static_cast<int32_t>(z);
}

// Mean of the truncated BT.601 luminances of all pixels. The sum and the
// pixel count are 64-bit, so the mean is exact for any image size.
int32_t MeanLuminance(const uint8_t *image, int32_t width, int32_t height, int32_t stride) {
  uint64_t sum = 0;
  const uint8_t *row = image;
  for (int32_t y = 0; y < height; ++y, row += stride) {
    const uint8_t *px = row;
    for (int32_t x = 0; x < width; ++x, px += 4) {
      const int32_t B = px[0], G = px[1], R = px[2];
      sum += static_cast<uint32_t>((299 * R + 587 * G + 114 * B) / 1000);
    }
  }
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return static_cast<int32_t>(sum / count);
}

// BC_MAP[k] is the new value of a channel byte k. Single precision
// throughout, one operation at a time. Kept out of line so that none of its
// arithmetic is scheduled outside the caller's FpEnvScope.
__attribute__((noinline)) void BuildMap(uint8_t BC_MAP[256], int32_t M, int32_t b, int32_t c) {
  const float mean = static_cast<float>(M);
  if (c > 0) {
    const float f = 1.0f / (1.0f - static_cast<float>(c) / 100.0f);
    for (int32_t k = 0; k < 256; ++k) {
      const int32_t v = ClampByte(k + b);
      const float z = mean + static_cast<float>(v - M) * f;
      BC_MAP[k] = static_cast<uint8_t>(ClampLevel(z));
    }
  } else {
    const float f = static_cast<float>(c) / 100.0f + 1.0f;
    for (int32_t k = 0; k < 256; ++k) {
      const float z = mean + static_cast<float>(k - M) * f;
      BC_MAP[k] = static_cast<uint8_t>(ClampByte(ClampLevel(z) + b));
    }
  }
}

void ApplyMap(uint8_t *image, int32_t width, int32_t height, int32_t stride,
              const uint8_t BC_MAP[256]) {
  uint8_t *row = image;
  for (int32_t y = 0; y < height; ++y, row += stride) {
    uint8_t *px = row;
    for (int32_t x = 0; x < width; ++x, px += 4) {
      px[0] = BC_MAP[px[0]];
      px[1] = BC_MAP[px[1]];
      px[2] = BC_MAP[px[2]];
    }
  }
}

}  // namespace
}  // namespace pxtone

extern "C" PXTONE_API int32_t PXTONE_CALL f_BrightContrast(uint8_t *image, int32_t width,
                                                           int32_t height, int32_t stride,
                                                           int32_t brightness,
                                                           int32_t contrast) {
  using namespace pxtone;
  const int32_t b = ClampSetting(brightness);
  const int32_t c = ClampSetting(contrast);
  // No pixels, no mean: nothing is read or written. A negative width or
  // height visits no pixel either.
  if (width <= 0 || height <= 0) return 0;

  const int32_t M = MeanLuminance(image, width, height, stride);
  uint8_t BC_MAP[256];
  {
    FpEnvScope fp_env;
    BuildMap(BC_MAP, M, b, c);
  }
  ApplyMap(image, width, height, stride, BC_MAP);
  return 0;
}
