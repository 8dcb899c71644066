// Buffers and expectations shared by the pxfocus tests.
#ifndef PXFOCUS_TESTS_UTIL_H
#define PXFOCUS_TESTS_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "px_image.h"

namespace pxtest {

// A line of pixels laid out as one row (width n, height 1) or one column
// (width 1, height n), with the given stride; every other byte is `fill`.
TestImage Line(const std::vector<Bgr> &pixels, bool vertical, int32_t stride, uint8_t fill);
Bgr LineAt(TestImage &img, bool vertical, int32_t i);

// Deterministic, uneven colours for every pixel.
void FillPattern(TestImage &img, uint32_t seed);

// What a blur leaves in `img`'s storage: `before` with every byte of the
// height x stride block set to 255, then the colour bytes of pixel (x, y)
// set to colours[y * width + x]. Positive strides only.
std::vector<uint8_t> BlurredStorage(const std::vector<uint8_t> &before, TestImage &img,
                                    const std::vector<Bgr> &colours);

// The colours of all pixels, row by row.
std::vector<Bgr> Colours(TestImage &img);

}  // namespace pxtest

#endif
