// f_USM: blurred copy, threshold mask, blurred mask and the mix.
#include "pxfocus.h"

#include <stdint.h>
#include <string.h>

#include "blur.h"
#include "memory.h"

namespace pxfocus {
namespace {

int32_t Clamp(int32_t value, int32_t high) {
  if (value < 0) return 0;
  if (value > high) return high;
  return value;
}

// Mask byte 128 where a channel differs from its blurred value by at least
// threshold, else 0. Only bytes 0..2 of the pixels are written.
void ThresholdMask(const uint8_t *image, const uint8_t *blurred, uint8_t *mask, int32_t width,
                   int32_t height, size_t stride, int32_t threshold) {
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = row + 4 * static_cast<size_t>(x);
      for (size_t c = 0; c < 3; ++c) {
        int32_t d = int32_t{image[at + c]} - int32_t{blurred[at + c]};
        if (d < 0) d = -d;
        mask[at + c] = d >= threshold ? 128 : 0;
      }
    }
  }
}

// Every channel of a pixel is computed from that pixel's own bytes; >> on a
// negative int32_t is an arithmetic shift (rounds toward minus infinity).
void Mix(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t width,
         int32_t height, size_t stride, int32_t q) {
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = row + 4 * static_cast<size_t>(x);
      for (size_t c = 0; c < 3; ++c) {
        const int32_t o = image[at + c];
        const int32_t b = blurred[at + c];
        const int32_t m = mask[at + c];
        const int32_t d = o - b;
        const int32_t s = o + ((d * q) >> 7);
        const int32_t v = (m * s + o * (128 - m)) >> 7;
        image[at + c] = static_cast<uint8_t>(Clamp(v, 255));
      }
    }
  }
}

}  // namespace
}  // namespace pxfocus

extern "C" PXFOCUS_API int32_t PXFOCUS_CALL f_USM(uint8_t *image, int32_t width, int32_t height,
                                                  int32_t stride, int32_t radius, int32_t amount,
                                                  int32_t threshold) {
  using namespace pxfocus;
  if (radius == 0) return 0;
  radius = Clamp(radius, 100);
  amount = Clamp(amount, 500);
  threshold = Clamp(threshold, 255);

  size_t bytes = 0;
  if (!BlockBytes(width, height, stride, &bytes) || bytes == 0) return 0;
  const size_t row_step = static_cast<size_t>(stride);
  const float sigma = static_cast<float>(radius);

  // Until Mix, only the working blocks are written: any failure leaves the
  // caller's buffer as it was.
  uint8_t *blurred = static_cast<uint8_t *>(Allocate(bytes));
  if (blurred == nullptr) return 0;
  memcpy(blurred, image, bytes);
  if (!GaussBlur(blurred, width, height, stride, sigma)) {
    Release(blurred);
    return 0;
  }

  const int32_t q = (amount * 128) / 100;

  uint8_t *mask = static_cast<uint8_t *>(Allocate(bytes));
  if (mask == nullptr) {
    Release(blurred);
    return 0;
  }
  ThresholdMask(image, blurred, mask, width, height, row_step, threshold);
  if (!GaussBlur(mask, width, height, stride, sigma)) {
    Release(mask);
    Release(blurred);
    return 0;
  }

  Mix(image, blurred, mask, width, height, row_step, q);

  Release(mask);
  Release(blurred);
  return 0;
}
