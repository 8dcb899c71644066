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

// floor(n / S) for 0 <= n <= 255 * S < 2^30, as a multiply and a shift:
// with l = ceil(log2 S), nmax < 2^N and m = ceil(2^(N + l) / S), m * S lies
// in 2^(N + l) .. 2^(N + l) + 2^l, which makes floor(n * m / 2^(N + l)) the
// exact quotient for every n below 2^N (Granlund and Montgomery, "Division
// by invariant integers using multiplication", theorem 4.2). As S > 2^(l-1),
// m < 2^(N + 1) + 1 <= 2^31 + 1: a 32 x 32-bit product.
class NarrowQuotient {
 public:
  using Acc = uint32_t;
  static constexpr uint64_t kLimit = uint64_t{1} << 30;  // on 255 x S
  explicit NarrowQuotient(uint32_t S) {
    const uint32_t nmax = 255 * S;
    int N = 0;
    while ((uint64_t{1} << N) <= nmax) ++N;
    int l = 0;
    while ((uint64_t{1} << l) < S) ++l;
    shift_ = N + l;
    const uint64_t power = uint64_t{1} << shift_;
    multiplier_ = static_cast<uint32_t>(power / S + (power % S != 0 ? 1 : 0));
  }
  uint8_t operator()(uint32_t n) const {
    return static_cast<uint8_t>((uint64_t{n} * uint64_t{multiplier_}) >> shift_);
  }

 private:
  uint32_t multiplier_;
  int shift_;
};

// Sums of kernels so wide that 255 x S reaches 2^30: 64-bit sums, a plain
// division.
class WideQuotient {
 public:
  using Acc = uint64_t;
  explicit WideQuotient(uint64_t S) : S_(S) {}
  uint8_t operator()(uint64_t n) const { return static_cast<uint8_t>(n / S_); }

 private:
  uint64_t S_;
};

// Output pixels are computed in runs of up to kRun pixels, all four bytes of
// each, with one accumulator per byte: adding a tap to a whole run is one
// loop over contiguous bytes, which the compiler turns into vector code.
constexpr int32_t kRun = 64;

template <typename Acc>
inline void FirstTap(Acc *acc, const uint8_t *src, Acc w, size_t bytes) {
  for (size_t j = 0; j < bytes; ++j) acc[j] = w * src[j];
}

template <typename Acc>
inline void AddTap(Acc *acc, const uint8_t *src, Acc w, size_t bytes) {
  for (size_t j = 0; j < bytes; ++j) acc[j] += w * src[j];
}

// One output pixel near an edge of its line, or of a line shorter than the
// kernel: every tap goes through the edge rule. Writes bytes 0..2.
template <typename Quotient>
inline void BlurEdgePixel(const uint8_t *line, size_t step, int32_t n, int32_t i,
                          const uint8_t *kernel, int32_t r, const Quotient &quotient,
                          uint8_t *out) {
  using Acc = typename Quotient::Acc;
  Acc blue = 0, green = 0, red = 0;
  for (int32_t k = -r; k <= r; ++k) {
    const uint8_t *p = line + EdgeIndex(int64_t{i} + k, n) * step;
    const Acc w = kernel[static_cast<size_t>(int64_t{k} + r)];
    blue += w * p[0];
    green += w * p[1];
    red += w * p[2];
  }
  out[0] = quotient(blue);
  out[1] = quotient(green);
  out[2] = quotient(red);
}

// Rows of the source into the same pixel positions of dst: bytes 0..2 get
// the blurred colours and byte 3 gets 255, so that the vertical pass, which
// computes all four bytes, gives byte 3 its 255 again (a uniform 255 blurs
// to 255). Pixels whose taps all lie inside the row go in runs.
template <typename Quotient>
void HorizontalPass(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                    size_t stride, const uint8_t *kernel, int32_t r, const Quotient &quotient) {
  using Acc = typename Quotient::Acc;
  const size_t taps = 2 * static_cast<size_t>(r) + 1;
  // Pixels r .. width - r - 1 have every tap inside the row.
  const int64_t inner_begin = r;
  const int64_t inner_end = int64_t{width} - r > inner_begin ? int64_t{width} - r : inner_begin;
  Acc acc[4 * kRun];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *line = src + static_cast<size_t>(y) * stride;
    uint8_t *row = dst + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      if (x == inner_begin && inner_end > inner_begin) {
        while (x < inner_end) {
          const auto n = static_cast<size_t>(inner_end - x < kRun ? inner_end - x : kRun);
          const size_t bytes = 4 * n;
          const uint8_t *first = line + 4 * static_cast<size_t>(x - r);
          FirstTap<Acc>(acc, first, kernel[0], bytes);
          for (size_t t = 1; t < taps; ++t) AddTap<Acc>(acc, first + 4 * t, kernel[t], bytes);
          uint8_t *out = row + 4 * static_cast<size_t>(x);
          for (size_t j = 0; j < bytes; ++j) out[j] = quotient(acc[j]);
          for (size_t j = 3; j < bytes; j += 4) out[j] = 255;
          x += static_cast<int32_t>(n);
        }
        if (x >= width) break;
      }
      uint8_t *out = row + 4 * static_cast<size_t>(x);
      BlurEdgePixel(line, 4, width, x, kernel, r, quotient, out);
      out[3] = 255;
    }
  }
}

// Columns of the source into dst, a row at a time: for output row y, tap k
// reads the whole source row chosen by the edge rule. Byte 3 of every pixel
// of the source is 255, so byte 3 of dst stays 255.
template <typename Quotient>
void VerticalPass(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                  size_t stride, const uint8_t *kernel, int32_t r, const Quotient &quotient) {
  using Acc = typename Quotient::Acc;
  Acc acc[4 * kRun];
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = dst + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; x += kRun) {
      const auto n = static_cast<size_t>(width - x < kRun ? width - x : kRun);
      const size_t bytes = 4 * n;
      const size_t column = 4 * static_cast<size_t>(x);
      const auto line = [&](int32_t k) {
        return src + EdgeIndex(int64_t{y} + k, height) * stride + column;
      };
      FirstTap<Acc>(acc, line(-r), kernel[0], bytes);
      for (int32_t k = 1 - r; k <= r; ++k)
        AddTap<Acc>(acc, line(k), kernel[static_cast<size_t>(int64_t{k} + r)], bytes);
      uint8_t *out = row + column;
      for (size_t j = 0; j < bytes; ++j) out[j] = quotient(acc[j]);
    }
  }
}

template <typename Quotient>
void Passes(const uint8_t *image, uint8_t *intermediate, uint8_t *output, int32_t width,
            int32_t height, size_t stride, const uint8_t *kernel, int32_t r,
            const Quotient &quotient) {
  HorizontalPass(image, intermediate, width, height, stride, kernel, r, quotient);
  VerticalPass(intermediate, output, width, height, stride, kernel, r, quotient);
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
  if (static_cast<uint64_t>(255 * S) < NarrowQuotient::kLimit) {
    const NarrowQuotient quotient(static_cast<uint32_t>(S));
    Passes(image, intermediate, output, width, height, row_step, kernel, r, quotient);
  } else {
    const WideQuotient quotient(static_cast<uint64_t>(S));
    Passes(image, intermediate, output, width, height, row_step, kernel, r, quotient);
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
