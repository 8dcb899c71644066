// What the path tests of the row-walking libraries share: a buffer for any
// stride at a chosen alignment with guards around it, the table of shapes
// they walk, two rows at a page end, the host floating-point states and the
// image of every colour. Each test runs its own library's entry through
// small wrappers or lambdas.
#ifndef PX_TESTS_PATH_IMAGE_H
#define PX_TESTS_PATH_IMAGE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "px_bytes.h"
#include "px_fpstate.h"
#include "px_protected_pages.h"

namespace pxtest {

// The generator the path tests draw their colours from: a linear
// congruential one, its top 24 bits.
class PathRandom {
 public:
  explicit PathRandom(uint32_t seed) : state_(seed) {}
  uint32_t operator()() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

// A buffer for any stride, its first pixel at a chosen address modulo 64
// (copies too), with guards around the bytes the rows may reach; every byte
// starts as a pattern of its position and the colour bytes of the pixels
// are then filled.
class PathImage {
 public:
  using Pattern = uint8_t (*)(size_t position);
  static uint8_t DefaultPattern(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 37)); }

  PathImage(int32_t width, int32_t height, int32_t stride, uint32_t misalign,
            Pattern pattern = DefaultPattern);
  PathImage(const PathImage &o) = default;
  PathImage &operator=(const PathImage &) = delete;

  uint8_t *image() { return buffer_.data() + first_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }
  uint8_t *Pixel(int32_t x, int32_t y) {
    return image() + (int64_t{y} * stride_ + int64_t{x} * 4);
  }
  // Calls colour(pixel) for every pixel, row by row.
  template <typename Colour>
  void ForEachPixel(Colour &&colour) {
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) colour(Pixel(x, y));
  }
  // The pixels' bytes and the guards around them.
  std::vector<uint8_t> bytes() const { return buffer_.WithGuards(); }
  // Where the pixels lie in bytes().
  ImageLayout layout() const {
    return ImageLayout{static_cast<int64_t>(GuardedBuffer::kGuard + first_), width_, height_,
                       stride_};
  }
  // True at the positions of bytes() that are colour bytes of a pixel.
  std::vector<bool> ColourBytes() const {
    return pxtest::ColourBytes(layout(), buffer_.guarded_size());
  }

 private:
  int32_t width_, height_, stride_;
  size_t first_;  // the first pixel's offset in the block the rows span
  GuardedBuffer buffer_;
};

// A call of the entry under test on an image, returning its result.
using PathRun = std::function<int32_t(PathImage &)>;

// `plain` and `tested` each run on a copy of `start`: both return 0, leave
// the same bytes, guards included, and change no byte that is not a colour
// byte of a pixel.
::testing::AssertionResult SameBytesAsPlain(const PathImage &start, const PathRun &plain,
                                            const PathRun &tested);

struct PathShape {
  int32_t width, height, stride;
  uint32_t misalign;
};

std::ostream &operator<<(std::ostream &os, const PathShape &s);

// Three rows of each width, packed, padded, upside down and (for widths
// above 1) overlapping, the start address moving by 5 modulo 64 from one
// shape to the next.
std::vector<PathShape> PathShapes(const std::vector<int32_t> &widths);

// The host states a path runs in: every one of HostStates() and one that
// unmasks every exception, inexact included.
std::vector<HostState> PathHostStates();

// `tested` runs on a copy of `start` in each of PathHostStates(): the host
// gets its state back and the bytes are those `want` holds, which the plain
// rows left under the default state. Failures name the state and `what`.
void ExpectSameBytesInHostStates(const PathImage &start, const PathImage &want,
                                 const std::function<void(PathImage &)> &tested,
                                 const std::string &what);

// Two rows of `width` pixels `stride` bytes apart (stride >= 4 * width)
// that end at the last colour byte (byte 2) of the last pixel: its byte 3 is
// the first byte of a guard page, without access (a read or write of byte 3
// or beyond faults) or read-only (a store to it faults, even one that puts
// back the value it read). Every byte starts as a pattern, then
// colour(pixel) colours each pixel, row by row (bytes 0..2 only there).
class PageEndRows {
 public:
  static constexpr int32_t kHeight = 2;
  // Runs an entry on the rows from `first_row`, `stride` apart.
  using Call = std::function<void(uint8_t *first_row, int32_t stride)>;

  PageEndRows(int32_t width, int32_t stride, const std::function<void(uint8_t *)> &colour,
              PageGuard guard = PageGuard::kNoAccess);
  bool ok() const { return buffer_.ok(); }

  // `plain` on a copy in ordinary memory, `tested` on the rows at the page
  // end: both leave the same bytes. Upside down, the first row is the one
  // at the page end and the stride is negative.
  ::testing::AssertionResult SameBytes(const Call &plain, const Call &tested,
                                       bool upside_down = false);

 private:
  int32_t width_, stride_;
  size_t bytes_;
  GuardedBuffer buffer_;
  std::vector<uint8_t> content_;
};

// 2^24 pixels, one of each colour (B in byte 0, G in 1, R in 2), byte 3 a
// pattern, in rows of kEveryColourSide pixels.
constexpr int32_t kEveryColourSide = 4096;
void FillEveryColour(std::vector<uint8_t> &image);

// Where the pixels of the every-colour image lie: colour y << 12 | x is pixel
// x of row y.
inline ImageLayout EveryColourLayout() {
  return ImageLayout{0, kEveryColourSide, kEveryColourSide, kEveryColourSide * 4};
}

}  // namespace pxtest

#endif
