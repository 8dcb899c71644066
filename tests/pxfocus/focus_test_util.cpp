/*
 * Builds small images and predicts every byte a blur leaves in them, so that tests can compare
 * whole buffers, padding included. A test lays out a line or fills an image with a pattern, copies
 * the bytes before the call, then turns that copy and the expected colours into the expected
 * storage. Colours are listed row by row, so those read from one image serve directly as
 * expectations.
 */
#include "focus_test_util.h"

#include <sstream>

namespace pxtest {

TestImage Line(const std::vector<Bgr> &pixels, bool vertical, int32_t stride, uint8_t fill) {
  const auto n = static_cast<int32_t>(pixels.size());
  TestImage img(vertical ? 1 : n, vertical ? n : 1, stride, fill);
  for (int32_t i = 0; i < n; ++i) {
    const Bgr c = pixels[static_cast<size_t>(i)];
    if (vertical)
      img.Set(0, i, c);
    else
      img.Set(i, 0, c);
  }
  return img;
}

Bgr LineAt(TestImage &img, bool vertical, int32_t i) {
  return vertical ? img.Get(0, i) : img.Get(i, 0);
}

void FillPattern(TestImage &img, uint32_t seed) {
  // Unsigned arithmetic wraps, so a seed always gives the same colours. The state advances once
  // per channel and skips padding, so the stride does not alter them.
  uint32_t state = seed * 2654435761u + 12345u;
  for (int32_t y = 0; y < img.height(); ++y)
    for (int32_t x = 0; x < img.width(); ++x) {
      uint8_t c[3];
      for (uint8_t &v : c) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 23);
      }
      img.Set(x, y, Bgr{c[0], c[1], c[2]});
    }
}

std::vector<uint8_t> BlurredStorage(const std::vector<uint8_t> &before, TestImage &img,
                                    const std::vector<Bgr> &colours) {
  std::vector<uint8_t> expected = before;
  const auto origin = static_cast<size_t>(img.layout().origin);
  const size_t block = static_cast<size_t>(img.height()) * static_cast<size_t>(img.stride());
  // Only colour bytes are rewritten below: at width 3, stride 16, bytes 3, 7, 11 and 12 to 15 of a
  // row stay 255.
  for (size_t i = 0; i < block; ++i) expected[origin + i] = 255;
  for (int32_t y = 0; y < img.height(); ++y)
    for (int32_t x = 0; x < img.width(); ++x) {
      const size_t at = origin + static_cast<size_t>(y) * static_cast<size_t>(img.stride()) +
                        4 * static_cast<size_t>(x);
      const Bgr c = colours[static_cast<size_t>(y) * static_cast<size_t>(img.width()) +
                            static_cast<size_t>(x)];
      expected[at] = c.B;
      expected[at + 1] = c.G;
      expected[at + 2] = c.R;
    }
  return expected;
}

std::vector<Bgr> Colours(TestImage &img) {
  std::vector<Bgr> out;
  for (int32_t y = 0; y < img.height(); ++y)
    for (int32_t x = 0; x < img.width(); ++x) out.push_back(img.Get(x, y));
  return out;
}

}  // namespace pxtest
