// f_FastGaussFilter: the kernel, the horizontal and vertical passes.
#include "pxfocus.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "blur.h"
#include "fp_env.h"
#include "memory.h"

namespace pxfocus {
namespace {

enum class SigmaKind { kZero, kUsable, kUnusable };

// sigma 0 (either sign) means no blur; a usable sigma lies above -1 and
// below 2^31, where its truncation is a 32-bit radius. NaN fails both
// comparisons. Out of line so that it runs inside the caller's FpEnvScope (a
// host's denormals-are-zero would make a denormal sigma compare equal to 0).
__attribute__((noinline)) SigmaKind ClassifySigma(float sigma, int32_t *r) {
  if (sigma == 0.0f) return SigmaKind::kZero;
  if (!(sigma > -1.0f && sigma < 2147483648.0f)) return SigmaKind::kUnusable;
  *r = static_cast<int32_t>(sigma);
  return SigmaKind::kUsable;
}

// Fills the 2r + 1 weights and returns their sum. Quotient in single
// precision, exponential and product in double, truncated. The centre
// weight is 128 * e^0 = 128 without a division: for a tiny sigma the single-
// precision denominator is 0 and the quotient would be 0 / 0.
__attribute__((noinline)) int64_t BuildKernel(uint8_t *kernel, int32_t r, float sigma) {
  int64_t S = 0;
  for (int32_t k = -r; k <= r; ++k) {
    int32_t weight = 128;
    if (k != 0) {
      const float kf = static_cast<float>(k);
      const float numerator = -kf * kf;
      const float denominator = (2.0f * sigma) * sigma;
      const float e = numerator / denominator;
      weight = static_cast<int32_t>(128.0 * exp(static_cast<double>(e)));
    }
    const uint8_t stored = static_cast<uint8_t>(weight & 0xFF);
    kernel[static_cast<size_t>(int64_t{k} + r)] = stored;
    S += stored;
  }
  return S;
}

// Position read for p = position + offset in a line of n pixels: the low
// edge mirrors without repeating pixel 0, the high edge wraps.
inline size_t EdgeIndex(int64_t p, int32_t n) {
  if (p >= 0 && p < n) return static_cast<size_t>(p);
  const uint64_t a = static_cast<uint64_t>(p < 0 ? -p : p);
  return static_cast<size_t>(a % static_cast<uint64_t>(n));
}

// Acc holds weight x byte sums: int32_t while 255 x S fits, else int64_t.
template <typename Acc>
void HorizontalPass(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                    size_t stride, const uint8_t *kernel, int32_t r, Acc S) {
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      Acc blue = 0, green = 0, red = 0;
      for (int32_t k = -r; k <= r; ++k) {
        const uint8_t *p = src + row + 4 * EdgeIndex(int64_t{x} + k, width);
        const Acc w = kernel[static_cast<size_t>(int64_t{k} + r)];
        blue += w * p[0];
        green += w * p[1];
        red += w * p[2];
      }
      uint8_t *out = dst + row + 4 * static_cast<size_t>(x);
      out[0] = static_cast<uint8_t>(blue / S);
      out[1] = static_cast<uint8_t>(green / S);
      out[2] = static_cast<uint8_t>(red / S);
    }
  }
}

template <typename Acc>
void VerticalPass(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                  size_t stride, const uint8_t *kernel, int32_t r, Acc S) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t column = 4 * static_cast<size_t>(x);
      Acc blue = 0, green = 0, red = 0;
      for (int32_t k = -r; k <= r; ++k) {
        const uint8_t *p = src + EdgeIndex(int64_t{y} + k, height) * stride + column;
        const Acc w = kernel[static_cast<size_t>(int64_t{k} + r)];
        blue += w * p[0];
        green += w * p[1];
        red += w * p[2];
      }
      uint8_t *out = dst + static_cast<size_t>(y) * stride + column;
      out[0] = static_cast<uint8_t>(blue / S);
      out[1] = static_cast<uint8_t>(green / S);
      out[2] = static_cast<uint8_t>(red / S);
    }
  }
}

template <typename Acc>
void Passes(const uint8_t *image, uint8_t *intermediate, uint8_t *output, int32_t width,
            int32_t height, size_t stride, const uint8_t *kernel, int32_t r, Acc S) {
  HorizontalPass<Acc>(image, intermediate, width, height, stride, kernel, r, S);
  VerticalPass<Acc>(intermediate, output, width, height, stride, kernel, r, S);
}

}  // namespace

bool BlockBytes(int32_t width, int32_t height, int32_t stride, size_t *bytes) {
  if (height < 0 || stride < 0) return false;
  if (int64_t{stride} < 4 * int64_t{width}) return false;
  const uint64_t size = static_cast<uint64_t>(height) * static_cast<uint64_t>(stride);
  if (size > SIZE_MAX) return false;
  *bytes = static_cast<size_t>(size);
  return true;
}

bool GaussBlur(uint8_t *image, int32_t width, int32_t height, int32_t stride, float sigma) {
  int32_t r = 0;
  SigmaKind kind;
  {
    FpEnvScope fp_env;
    kind = ClassifySigma(sigma, &r);
  }
  if (kind == SigmaKind::kZero) return true;
  if (kind == SigmaKind::kUnusable) return false;

  size_t bytes = 0;
  if (!BlockBytes(width, height, stride, &bytes)) return false;
  if (bytes == 0) return true;
  const uint64_t taps = 2 * static_cast<uint64_t>(r) + 1;
  if (taps > SIZE_MAX) return false;

  uint8_t *output = static_cast<uint8_t *>(Allocate(bytes));
  if (output == nullptr) return false;
  uint8_t *intermediate = static_cast<uint8_t *>(Allocate(bytes));
  if (intermediate == nullptr) {
    Release(output);
    return false;
  }
  uint8_t *kernel = static_cast<uint8_t *>(Allocate(static_cast<size_t>(taps)));
  if (kernel == nullptr) {
    Release(intermediate);
    Release(output);
    return false;
  }

  memset(output, 255, bytes);
  int64_t S;
  {
    FpEnvScope fp_env;
    S = BuildKernel(kernel, r, sigma);
  }
  const size_t row_step = static_cast<size_t>(stride);
  if (255 * S <= INT32_MAX) {
    Passes<int32_t>(image, intermediate, output, width, height, row_step, kernel, r,
                    static_cast<int32_t>(S));
  } else {
    Passes<int64_t>(image, intermediate, output, width, height, row_step, kernel, r, S);
  }
  memcpy(image, output, bytes);

  Release(kernel);
  Release(intermediate);
  Release(output);
  return true;
}

}  // namespace pxfocus

extern "C" PXFOCUS_API int32_t PXFOCUS_CALL f_FastGaussFilter(uint8_t *image, int32_t width,
                                                              int32_t height, int32_t stride,
                                                              float sigma) {
  pxfocus::GaussBlur(image, width, height, stride, sigma);
  return 0;
}
