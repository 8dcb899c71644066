// A BGRA test buffer with any stride (padded, overlapping or negative),
// guard bytes around it, and a fill pattern in every byte that is not a
// colour byte of a pixel, so tests can check what a call left alone.
#ifndef PX_TESTS_IMAGE_H
#define PX_TESTS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "px_bytes.h"
#include "px_protected_pages.h"

namespace pxtest {

struct Bgr {
  uint8_t B, G, R;
  bool operator==(const Bgr &o) const { return B == o.B && G == o.G && R == o.R; }
};

// Found by argument lookup when a check prints a pixel.
std::ostream &operator<<(std::ostream &os, const Bgr &c);

// Blue, green and red all `level`.
Bgr Grey(int level);

class TestImage {
 public:
  static constexpr size_t kGuard = GuardedBuffer::kGuard;

  // Every byte, guards included, starts as `fill`.
  TestImage(int32_t width, int32_t height, int32_t stride, uint8_t fill = 0xA7);

  uint8_t *image() { return buffer_.data() + first_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }

  uint8_t *Pixel(int32_t x, int32_t y);
  Bgr Get(int32_t x, int32_t y) { return Bgr{Pixel(x, y)[0], Pixel(x, y)[1], Pixel(x, y)[2]}; }
  void Set(int32_t x, int32_t y, Bgr c);
  void FillPixels(Bgr c);

  // The whole storage, guards included.
  std::vector<uint8_t> Bytes() const { return buffer_.WithGuards(); }
  // Where the pixels lie in Bytes().
  ImageLayout layout() const {
    return ImageLayout{static_cast<int64_t>(kGuard + first_), width_, height_, stride_};
  }
  // True for bytes 0..2 of any of the width x height pixels.
  std::vector<bool> ColourBytes() const {
    return pxtest::ColourBytes(layout(), buffer_.guarded_size());
  }

 private:
  int32_t width_, height_, stride_;
  size_t first_ = 0;  // the first pixel's offset in the block the rows span
  GuardedBuffer buffer_;
};

// A single row of pixels, packed (stride 4 x width), every other byte
// `fill`.
TestImage Row(const std::vector<Bgr> &pixels, uint8_t fill);

// Bytes of `after` that differ from `before` where `mask` is false: the
// positions a call should have left alone.
std::vector<size_t> ChangedOutside(const std::vector<uint8_t> &before,
                                   const std::vector<uint8_t> &after,
                                   const std::vector<bool> &mask);

// A non-fatal failure when a byte of `img` that is not a colour byte of a
// pixel differs from `before` (its Bytes() before a call).
void ExpectOnlyColoursChanged(const std::vector<uint8_t> &before, const TestImage &img);

}  // namespace pxtest

#endif
