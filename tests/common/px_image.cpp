/*
 * Lays out a BGRA test image of any stride inside a guarded buffer and checks which bytes a call
 * changed. RowsSpan sizes the block and finds the first pixel in it, and Pixel then reaches the
 * others by signed offsets from there. A test keeps Bytes() from before a call and hands it to
 * ExpectOnlyColoursChanged afterwards.
 */
#include "px_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pxtest {

std::ostream &operator<<(std::ostream &os, const Bgr &c) {
  return os << "(" << int{c.B} << "," << int{c.G} << "," << int{c.R} << ")";
}

// Only the low 8 bits of the level are kept, so 256 gives black.
Bgr Grey(int level) {
  const auto v = static_cast<uint8_t>(level);
  return Bgr{v, v, v};
}

TestImage Row(const std::vector<Bgr> &pixels, uint8_t fill) {
  const auto width = static_cast<int32_t>(pixels.size());
  TestImage img(width, 1, width * 4, fill);
  for (int32_t x = 0; x < width; ++x) img.Set(x, 0, pixels[static_cast<size_t>(x)]);
  return img;
}

namespace {

// The block the rows of a layout span, and the first pixel's offset in it.
struct Span {
  size_t bytes, first;
};
// A negative stride puts later rows below the first, so the block starts at the last row. Width 2,
// height 3, stride -12: a row takes 12 bytes, the last starts at -24, giving 36 bytes with the
// first pixel at 24.
Span RowsSpan(int32_t width, int32_t height, int32_t stride) {
  const int64_t rows = height > 0 ? height : 0;
  const int64_t row_bytes =
      std::max<int64_t>(width > 0 ? int64_t{width} * 4 : 0, stride > 0 ? stride : -int64_t{stride});
  const int64_t last = rows > 0 ? (rows - 1) * stride : 0;
  const int64_t low = std::min<int64_t>(0, last);
  const int64_t high = std::max<int64_t>(0, last) + row_bytes;
  return Span{static_cast<size_t>(high - low), static_cast<size_t>(-low)};
}

}  // namespace

TestImage::TestImage(int32_t width, int32_t height, int32_t stride, uint8_t fill)
    : width_(width),
      height_(height),
      stride_(stride),
      first_(RowsSpan(width, height, stride).first),
      buffer_(RowsSpan(width, height, stride).bytes, 0u) {
  std::memset(buffer_.guarded_data(), fill, buffer_.guarded_size());
}

// Computed in 64 bits and without a range check; the caller keeps x and y inside the image.
uint8_t *TestImage::Pixel(int32_t x, int32_t y) {
  const int64_t offset = int64_t{y} * stride_ + int64_t{x} * 4;
  return image() + static_cast<ptrdiff_t>(offset);
}

// Byte 3 is left alone, so it keeps the fill pattern.
void TestImage::Set(int32_t x, int32_t y, Bgr c) {
  uint8_t *p = Pixel(x, y);
  p[0] = c.B;
  p[1] = c.G;
  p[2] = c.R;
}

void TestImage::FillPixels(Bgr c) {
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) Set(x, y, c);
}

std::vector<size_t> ChangedOutside(const std::vector<uint8_t> &before,
                                   const std::vector<uint8_t> &after,
                                   const std::vector<bool> &mask) {
  if (before.size() != after.size() || before.size() != mask.size())
    throw std::invalid_argument("ChangedOutside: sizes differ");
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (!mask[i] && before[i] != after[i]) changed.push_back(i);
  return changed;
}

void ExpectOnlyColoursChanged(const std::vector<uint8_t> &before, const TestImage &img) {
  // The mask spans the guards too, and is false there, so a changed guard byte fails as well.
  EXPECT_TRUE(ChangedOutside(before, img.Bytes(), img.ColourBytes()).empty())
      << "a byte outside the colour bytes was written";
}

}  // namespace pxtest
