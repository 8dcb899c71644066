// The core of pxfocus: the row functions of each instruction set, the kernel
// as steps, and the internal entry points that the exports, the tests, the
// benchmarks and the fuzzers call with a table of rows.
//
// A blur is a horizontal pass a row at a time into a store of horizontally
// blurred rows, and a vertical pass from that store straight into the
// caller's rows. The store is a ring of the last rows plus the first r rows
// (the high edge wraps to them), or a block of all rows where the image is no
// taller than the ring. Each pass either folds the symmetric taps (r + 1
// products per channel) or, for wide kernels, adds the kernel's steps as
// nested centred boxes from running sums (O(steps) per channel, any radius).
#ifndef PXFOCUS_FOCUS_ROWS_H
#define PXFOCUS_FOCUS_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include "cpu.h"

namespace pxfocus {

// floor(n / S) for 0 <= n <= 255 * S < 2^30 as (n * multiplier) >> shift,
// a 32 x 32 -> 64-bit product (see MakeDivisor); where 255 * S < 2^24 and a
// single-precision reciprocal was found that gives every quotient exactly
// (reciprocal > 0), the vector rows may truncate n * reciprocal instead.
struct Divisor {
  uint32_t S;
  uint32_t multiplier;
  uint32_t shift;
  float reciprocal;
};

// True (with the divisor) when 255 * S < 2^30, where the multiply-and-shift
// is exact; the sums of such kernels fit 32 bits.
bool MakeDivisor(uint64_t S, Divisor *d);

// The row functions of one instruction set. Every function works on n bytes
// (channel lanes) from each pointer; the vector ones may read up to n bytes
// and no further.
struct FocusRows {
  Isa isa;
  // The radius from which the default path takes boxes instead of taps
  // with these rows (where they start to win, measured).
  int32_t boxes_from_radius;
  // out[i] = (w[0] * center[i] + sum over k = 1..r of
  //           w[k] * (minus[k - 1][i] + plus[k - 1][i])) / S.
  // Weights 0..128, r <= kMaxTapsRadius, 255 * S < 2^30.
  void (*taps)(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
               const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
  // delta[i] = sum over j < count of c[j] * (plus[j][i] - minus[j][i]), with
  // the c[j] in 0..127 summing to at most 128 (so every partial sum fits 16
  // bits).
  void (*delta)(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                int32_t count, size_t n, int16_t *delta);
  // sums[i] += delta[i] (mod 2^32), then out[i] = sums[i] / S; the new sums
  // are at most 255 * S.
  void (*accumulate)(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                     uint8_t *out);
  // out[i] = sums[i] / S, sums[i] <= 255 * S.
  void (*divide)(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
  // mask[i] = |image[i] - blurred[i]| >= threshold ? 128 : 0 (threshold 0..255).
  void (*threshold)(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                    uint8_t *mask);
  // out = the `pixels` pixels of in (4 bytes each) with byte 3 set to 255;
  // nothing of `in` past the last pixel's byte 2 is read.
  void (*opaque)(const uint8_t *in, size_t pixels, uint8_t *out);
  // The unsharp mix of `pixels` pixels (4 bytes each) in place: bytes 0..2 as
  // f_USM says with q 0..640 and mask 0..128. No other byte of `image` is
  // written (not even with the value it held), and nothing past the last
  // pixel's byte 2 is read.
  void (*mix)(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
              size_t pixels);
};

// The table of that set if this build has it, else the C table; .isa says
// which one it is.
const FocusRows &RowsFor(Isa isa);

// The tables themselves, one per compiled set (focus_rows_<isa>.cpp).
namespace c {
extern const FocusRows kRows;
}
#if defined(PX_ISA_SSE2)
namespace sse2 {
extern const FocusRows kRows;
}
#endif
#if defined(PX_ISA_AVX2)
namespace avx2 {
extern const FocusRows kRows;
}
#endif

constexpr int32_t kMaxTapsRadius = 255;  // the taps rows take radii up to this
constexpr int32_t kMaxSteps = 129;       // distinct byte weights 0..128

// The kernel as a non-increasing step function of |k|: weight value[j] for
// extent[j - 1] < |k| <= extent[j] (extent[-1] = -1), value[0] = 128 at the
// centre, extent[count - 1] = r. Found by searching the weight formula, never
// by listing 2r + 1 taps.
struct KernelSteps {
  int32_t r;
  int32_t count;
  uint8_t value[kMaxSteps];
  int32_t extent[kMaxSteps];
  uint64_t S;  // the sum of the 2r + 1 weights
};

// The byte weight of offset k for this sigma: 128 * exp(-k*k / (2*sigma*sigma))
// with the quotient in single and the rest in double precision, truncated.
// Call inside an FpEnvScope.
int32_t KernelWeight(int32_t k, float sigma);

// The steps of the kernel of a usable sigma (above -1, below 2^31, not 0).
// Call inside an FpEnvScope.
void FindKernelSteps(float sigma, KernelSteps *steps);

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
struct BlurPlan {
  BlurKernel kernel = BlurKernel::kAuto;
  BlurStore store = BlurStore::kAuto;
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
