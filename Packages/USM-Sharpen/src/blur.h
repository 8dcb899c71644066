// The blur, shared by f_FastGaussFilter and f_USM.
#ifndef PXFOCUS_BLUR_H
#define PXFOCUS_BLUR_H

#include <stddef.h>
#include <stdint.h>

namespace pxfocus {

// The size of the height x stride block, false for a layout that is no such
// block: negative height or stride, stride below 4 x width (overlapping
// rows), or a size that does not fit size_t. A negative width counts as 0.
bool BlockBytes(int32_t width, int32_t height, int32_t stride, size_t *bytes);

// Blurs the block in place. True when done or when there was nothing to do
// (sigma 0, an empty block); false, with the block untouched, for a refused
// layout or sigma, or when working memory could not be obtained.
bool GaussBlur(uint8_t *image, int32_t width, int32_t height, int32_t stride, float sigma);

}  // namespace pxfocus

#endif
