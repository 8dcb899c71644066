// The blur and the sharpening written out step by step, one pixel and one
// channel at a time, with plain divisions and 64-bit sums: what the library's
// faster code must match byte for byte.
#ifndef PXFOCUS_TESTS_REFERENCE_H
#define PXFOCUS_TESTS_REFERENCE_H

#include <cstdint>
#include <vector>

namespace pxtest {

// The kernel's byte weights for offsets -r..r (r = sigma truncated).
std::vector<uint8_t> ReferenceKernel(float sigma);

// Blurs a height x stride block (stride >= 4 x width) held in `block`.
void ReferenceBlur(std::vector<uint8_t> &block, int32_t width, int32_t height, int32_t stride,
                   float sigma);

// Sharpens the block; settings already in range (radius 1..100).
void ReferenceUsm(std::vector<uint8_t> &block, int32_t width, int32_t height, int32_t stride,
                  int32_t radius, int32_t amount, int32_t threshold);

}  // namespace pxtest

#endif
