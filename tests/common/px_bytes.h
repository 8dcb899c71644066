// Where the colour bytes of an image lie in a block of bytes, and the one
// report of where two blocks first differ. Header only and without
// GoogleTest: the fuzz targets use it too. A test checks
//   EXPECT_EQ(pxtest::FirstDifference(want, got, layout, {set, shape, settings}), "");
// which prints one line, never the whole block.
#ifndef PX_TESTS_BYTES_H
#define PX_TESTS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pxtest {

// Where an image lies in a block of bytes: byte c of pixel (x, y) is at
// origin + y * stride + 4 * x + c. Rows may overlap or run backwards.
struct ImageLayout {
  int64_t origin;
  int32_t width, height, stride;
};

// True at each position of a block of `size` bytes that is byte 0, 1 or 2 of
// some pixel; the rest (byte 3 of each pixel, the bytes between and around
// the rows) are the host's. A colour byte that falls outside the block sets
// *outside when it is given.
inline std::vector<bool> ColourBytes(const ImageLayout &image, size_t size,
                                     bool *outside = nullptr) {
  std::vector<bool> colour(size, false);
  if (outside != nullptr) *outside = false;
  for (int64_t y = 0; y < image.height; ++y)
    for (int64_t x = 0; x < image.width; ++x)
      for (int64_t c = 0; c < 3; ++c) {
        const int64_t at = image.origin + y * image.stride + 4 * x + c;
        if (at < 0 || static_cast<uint64_t>(at) >= size) {
          if (outside != nullptr) *outside = true;
          continue;
        }
        colour[static_cast<size_t>(at)] = true;
      }
  return colour;
}

// The set, shape and settings a comparison ran with, for its report; any
// may be empty.
struct Compared {
  Compared(std::string set_name = "", std::string shape_text = "", std::string settings_text = "")
      : set(std::move(set_name)),
        shape(std::move(shape_text)),
        settings(std::move(settings_text)) {}
  std::string set;       // e.g. "SSE2"
  std::string shape;     // e.g. "37 x 3 stride 156 at +1"
  std::string settings;  // e.g. "hue 40 sat 0.15 val 0.05"
};

namespace bytes_detail {

inline void PutCompared(std::ostream &os, const Compared &what) {
  bool any = false;
  for (const std::string *part : {&what.set, &what.shape, &what.settings}) {
    if (part->empty()) continue;
    os << (any ? ", " : "") << *part;
    any = true;
  }
  if (any) os << ": ";
}

inline void PutPixel(std::ostream &os, const std::vector<uint8_t> &bytes, size_t first) {
  os << "(";
  for (size_t c = 0; c < 4; ++c) {
    if (c > 0) os << ",";
    if (first + c < bytes.size()) os << int{bytes[first + c]};
  }
  os << ")";
}

inline std::string Report(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got,
                          const ImageLayout *image, const Compared &what) {
  std::ostringstream os;
  PutCompared(os, what);
  if (want.size() != got.size()) {
    os << got.size() << " bytes, expected " << want.size();
    return os.str();
  }
  size_t first = want.size(), count = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i] && count++ == 0) first = i;
  if (count == 0) return "";
  os << "byte " << first;
  bool in_pixel = false;
  if (image != nullptr) {
    const int64_t rel = static_cast<int64_t>(first) - image->origin;
    for (int64_t y = 0; y < image->height && !in_pixel; ++y) {
      const int64_t off = rel - y * image->stride;
      if (off < 0 || off >= 4 * int64_t{image->width}) continue;
      in_pixel = true;
      const size_t pixel = first - static_cast<size_t>(off % 4);
      os << " (pixel " << off / 4 << " of row " << y << ", its byte " << off % 4 << ") is "
         << int{got[first]} << ", expected " << int{want[first]} << "; the pixel ";
      PutPixel(os, got, pixel);
      os << ", expected ";
      PutPixel(os, want, pixel);
    }
    if (!in_pixel) os << " (no pixel's)";
  }
  if (!in_pixel) os << " is " << int{got[first]} << ", expected " << int{want[first]};
  os << "; " << count << (count == 1 ? " byte differs" : " bytes differ");
  return os.str();
}

}  // namespace bytes_detail

// "" when `got` holds the bytes of `want`; else the first byte that differs:
// its position in the block and, with a layout, the pixel, row and byte it
// is (and both pixels) or that it is no pixel's; both values; how many
// bytes differ; and what was compared.
inline std::string FirstDifference(const std::vector<uint8_t> &want,
                                   const std::vector<uint8_t> &got, const ImageLayout &image,
                                   const Compared &what = {}) {
  return bytes_detail::Report(want, got, &image, what);
}
inline std::string FirstDifference(const std::vector<uint8_t> &want,
                                   const std::vector<uint8_t> &got, const Compared &what = {}) {
  return bytes_detail::Report(want, got, nullptr, what);
}

}  // namespace pxtest

#endif
