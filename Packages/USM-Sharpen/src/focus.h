// The entry points of pxfocus that the exports, the tests, the benchmarks
// and the fuzzers call with a table of rows (focus_rows.h), defined in
// focus.cpp (the blur) and usm.cpp (the sharpening).
//
// A blur is a horizontal pass a row at a time into a store of horizontally
// blurred rows, and a vertical pass from that store straight into the
// caller's rows (blur_stream.h). The store is a ring of the last rows plus
// the first r (the high edge wraps to them), or a block of all rows where the
// image is no taller than the ring (blur_plan.h). Each pass either folds the
// symmetric taps (r + 1 products per channel) or, for wide kernels, adds the
// kernel's steps (focus_kernel.h) as nested centred boxes from running sums
// (box_sums.h; O(steps) per channel, any radius). Every pass reads past the
// ends of a line by one edge rule (focus_edge.h).
#ifndef PXFOCUS_FOCUS_H
#define PXFOCUS_FOCUS_H

#include <stddef.h>
#include <stdint.h>

namespace pxfocus {

struct FocusRows;

// Test, bench and fuzz hooks: force a path. The defaults choose by size.
enum class BlurKernel {
  kAuto,
  kTaps,   // folded taps (radius <= kMaxTapsRadius and 255 * S < 2^30, else boxes)
  kBoxes,  // nested boxes with 32-bit running sums (255 * S < 2^30, else wide)
  kWide,   // nested boxes with 64-bit sums and the edge rule per tap: any kernel
};
enum class BlurStore {
  kAuto,
  kRing,   // ring of rows plus the first r (radius below the height, else block)
  kBlock,  // every horizontally blurred row
};
enum class BlurFetch {
  kAuto,    // the caller's next rows fetched ahead for large blocks only
  kAlways,  // for every block
};
struct BlurPlan {
  BlurKernel kernel = BlurKernel::kAuto;
  BlurStore store = BlurStore::kAuto;
  BlurFetch fetch = BlurFetch::kAuto;
};

// The size of the height x stride block, false for a layout that is no such
// block: negative height or stride, stride below 4 x width (overlapping
// rows), or a size that does not fit size_t. A negative width counts as 0.
bool BlockBytes(int32_t width, int32_t height, int32_t stride, size_t *bytes);

// f_FastGaussFilter: blurs the block in place. True when done or when there
// was nothing to do (sigma 0, an empty block); false, with the block
// untouched, for a refused layout or sigma, or when working memory could not
// be obtained.
bool GaussBlur(uint8_t *image, int32_t width, int32_t height, int32_t stride, float sigma,
               const FocusRows &rows, const BlurPlan &plan = BlurPlan());

// f_USM, its result included (always 0). The buffer is untouched when working
// memory cannot be obtained.
int32_t Usm(uint8_t *image, int32_t width, int32_t height, int32_t stride, int32_t radius,
            int32_t amount, int32_t threshold, const FocusRows &rows,
            const BlurPlan &plan = BlurPlan());

}  // namespace pxfocus

#endif
