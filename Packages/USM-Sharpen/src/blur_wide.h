// The widest kernels, whose sums outgrow 32 bits: the quotient of a 64-bit
// sum, and the horizontal pass that follows every step's box through the
// edge rule (the vertical pass shares the stream's box rows, blur_stream.cpp).
#ifndef PXFOCUS_BLUR_WIDE_H
#define PXFOCUS_BLUR_WIDE_H

#include <stddef.h>
#include <stdint.h>

#include "focus_kernel.h"

namespace pxfocus {

// floor(n / S) for the 64-bit sums of the widest kernels, n <= 255 S and
// S < 2^40, without a 64-bit division: n and S are exact as doubles, the
// quotient through the reciprocal is within one of the true one, and the
// products below (at most 256 S) put it right.
inline uint8_t WideQuotient(uint64_t n, uint64_t S, double reciprocal) {
  auto q = static_cast<uint64_t>(static_cast<double>(n) * reciprocal);
  if (q > 255) q = 255;
  while (q * S > n) --q;
  while (q < 255 && (q + 1) * S <= n) ++q;
  return static_cast<uint8_t>(q);
}

// One row of n pixels (4 bytes each, byte 3 = 255) at `line`, blurred by
// the nested boxes with 64-bit sums into out.
void WideHorizontal(const PreparedKernel &k, const uint8_t *line, int64_t n, uint8_t *out);

}  // namespace pxfocus

#endif
