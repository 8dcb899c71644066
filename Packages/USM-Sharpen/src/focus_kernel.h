// The kernel: its weights by the formula, as a step function of the offset,
// and made ready for the rows (the path, the divisor, the tap weights and
// the box weights).
#ifndef PXFOCUS_FOCUS_KERNEL_H
#define PXFOCUS_FOCUS_KERNEL_H

#include <stdint.h>

#include "focus.h"
#include "focus_rows.h"

namespace pxfocus {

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

// True (with the divisor) when 255 * S < 2^30, where the multiply-and-shift
// is exact; the sums of such kernels fit 32 bits.
bool MakeDivisor(uint64_t S, Divisor *d);

enum class KernelMode { kTaps, kBoxes, kWide };

// The kernel of one sigma, ready for the rows.
struct PreparedKernel {
  KernelSteps steps;
  KernelMode mode;
  Divisor div;                        // kTaps and kBoxes
  uint16_t w[kMaxTapsRadius + 1];     // kTaps: weights of offsets 0..r
  int16_t c[kMaxSteps];               // the box of steps.extent[j] has weight c[j]
  double wide_reciprocal;             // kWide: 1 / S
};

// Steps, sums and the path for a usable sigma and these rows. Call inside
// an FpEnvScope.
void PrepareKernel(float sigma, const BlurPlan &plan, const FocusRows &rows, PreparedKernel *k);

}  // namespace pxfocus

#endif
