// GaussBlur (f_FastGaussFilter): the sigma and the layout tested, the kernel
// prepared, the caller's rows streamed through the blur and back.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "blur_plan.h"
#include "blur_stream.h"
#include "focus.h"
#include "focus_kernel.h"
#include "fp_env.h"
#include "scratch.h"

namespace pxfocus {
namespace {

enum class SigmaKind { kZero, kUsable, kUnusable };

// sigma 0 (either sign) means no blur; a usable sigma lies above -1 and
// below 2^31, where its truncation is a 32-bit radius. NaN fails both
// comparisons. Out of line so that it runs inside the caller's FpEnvScope (a
// host's denormals-are-zero would make a denormal sigma compare equal to 0).
__attribute__((noinline)) SigmaKind ClassifySigma(float sigma) {
  if (sigma == 0.0f) return SigmaKind::kZero;
  if (!(sigma > -1.0f && sigma < 2147483648.0f)) return SigmaKind::kUnusable;
  return SigmaKind::kUsable;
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

namespace {

// The caller's rows, each finished with 255 past its last pixel.
class ImageSink final : public RowSink {
 public:
  ImageSink(uint8_t *image, size_t stride, size_t lanes)
      : image_(image), stride_(stride), lanes_(lanes) {}
  uint8_t *Target(int32_t y) override { return image_ + static_cast<size_t>(y) * stride_; }
  void Ready(int32_t y) override { memset(Target(y) + lanes_, 255, stride_ - lanes_); }

 private:
  uint8_t *image_;
  size_t stride_, lanes_;
};

}  // namespace

bool GaussBlur(uint8_t *image, int32_t width, int32_t height, int32_t stride, float sigma,
               const FocusRows &rows, const BlurPlan &plan) {
  FpEnvScope fp_env;
  const SigmaKind kind = ClassifySigma(sigma);
  if (kind == SigmaKind::kZero) return true;
  if (kind == SigmaKind::kUnusable) return false;

  size_t bytes = 0;
  if (!BlockBytes(width, height, stride, &bytes)) return false;
  if (bytes == 0) return true;
  if (width <= 0) {
    memset(image, 255, bytes);
    return true;
  }

  PreparedKernel k;
  PrepareKernel(sigma, plan, rows, &k);
  const size_t row_step = static_cast<size_t>(stride);
  Scratch scratch;
  ImageSink sink(image, row_step, 4 * static_cast<size_t>(width));
  BlurStream stream;
  const bool ring = UseRing(k, height, BatchRows(k), plan);
  // The caller's rows are the targets: a block's rows all go out at once.
  const int32_t batch = ring ? BatchRows(k) : height;
  if (!stream.Init(k, width, height, ring, batch, rows, &sink, &scratch)) return false;
  const bool fetch = FetchNextRows(bytes, plan);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = image + static_cast<size_t>(y) * row_step;
    stream.Push(row, fetch && y + 1 < height ? row + row_step : nullptr);
  }
  stream.Finish();
  return true;
}

}  // namespace pxfocus
