/*
 * Builds a bell-shaped kernel, blurs rows and then columns with it, and sharpens by adding back a
 * scaled part of the difference between a block and its blurred copy. The sharpening runs the blur
 * twice, on a copy of the image and on a mask of 0 and 128 that decides how much of the sharpened
 * value each byte takes. Pixels are 4 bytes wide and only bytes 0 to 2 are filtered; a blur with a
 * nonzero sigma sets the rest to 255, but the sharpening never copies those back.
 */
#include "reference.h"

#include <cmath>
#include <cstdlib>

namespace pxtest {

namespace {

size_t At(int64_t x, int64_t y, int32_t stride, int c) {
  return static_cast<size_t>(y * stride + 4 * x + c);
}

// abs(p) mod n: a mirror below 0, a wrap from n on.
int64_t Source(int64_t p, int32_t n) { return std::llabs(p) % n; }

}  // namespace

std::vector<uint8_t> ReferenceKernel(float sigma) {
  const auto r = static_cast<int32_t>(sigma);
  std::vector<uint8_t> kernel;
  for (int32_t k = -r; k <= r; ++k) {
    const float numerator = -static_cast<float>(k) * static_cast<float>(k);
    const float denominator = (2.0f * sigma) * sigma;
    // The offset-0 weight is 128 * e^0 even where the denominator is 0.
    const float e = k == 0 ? 0.0f : numerator / denominator;
    // The cast truncates: sigma 1 gives 128 * e^-0.5 = 77.6, so the weights are 77, 128, 77 and S
    // is 282.
    const auto weight = static_cast<int32_t>(128.0 * std::exp(static_cast<double>(e)));
    kernel.push_back(static_cast<uint8_t>(weight));
  }
  return kernel;
}

void ReferenceBlur(std::vector<uint8_t> &block, int32_t width, int32_t height, int32_t stride,
                   float sigma) {
  if (sigma == 0.0f) return;
  const std::vector<uint8_t> kernel = ReferenceKernel(sigma);
  const auto r = static_cast<int64_t>(kernel.size() / 2);
  int64_t S = 0;
  for (uint8_t w : kernel) S += w;
  std::vector<uint8_t> intermediate(block.size(), 0);
  std::vector<uint8_t> output(block.size(), 255);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        // With width 3 and r = 1, pixel 0 reads columns 1, 0, 1 and pixel 2 reads 1, 2, 0. Greys
        // 0, 90, 180 give 13860 / 282 = 49 at pixel 0.
        for (int64_t k = -r; k <= r; ++k)
          sum += kernel[static_cast<size_t>(k + r)] * block[At(Source(x + k, width), y, stride, c)];
        intermediate[At(x, y, stride, c)] = static_cast<uint8_t>(sum / S);
      }
  // This pass reads quotients the row pass has already truncated, so swapping the passes could
  // change bytes.
  for (int64_t x = 0; x < width; ++x)
    for (int64_t y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int64_t k = -r; k <= r; ++k)
          sum += kernel[static_cast<size_t>(k + r)] *
                 intermediate[At(x, Source(y + k, height), stride, c)];
        output[At(x, y, stride, c)] = static_cast<uint8_t>(sum / S);
      }
  block = output;
}

void ReferenceUsm(std::vector<uint8_t> &block, int32_t width, int32_t height, int32_t stride,
                  int32_t radius, int32_t amount, int32_t threshold) {
  const auto sigma = static_cast<float>(radius);
  std::vector<uint8_t> blurred = block;
  ReferenceBlur(blurred, width, height, stride, sigma);
  const int32_t q = amount * 128 / 100;
  std::vector<uint8_t> mask(block.size(), 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = At(x, y, stride, c);
        mask[i] = std::abs(int32_t{block[i]} - int32_t{blurred[i]}) >= threshold ? 128 : 0;
      }
  ReferenceBlur(mask, width, height, stride, sigma);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = At(x, y, stride, c);
        const int32_t o = block[i], b = blurred[i], m = mask[i];
        const int32_t d = o - b;
        // Floor division by 128 for the arithmetic shifts.
        const auto floor128 = [](int32_t v) { return v >= 0 ? v / 128 : -((-v + 127) / 128); };
        const int32_t s = o + floor128(d * q);
        // m is an average of 0s and 128s: 0 keeps o, 128 gives s. s is still unclamped here; o
        // 180, s 254, m 58 give 27332 / 128, floored to 213.
        int32_t v = floor128(m * s + o * (128 - m));
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        block[i] = static_cast<uint8_t>(v);
      }
}

}  // namespace pxtest
