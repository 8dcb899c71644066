// The widest kernels, whose sums outgrow 32 bits: the horizontal pass with
// 64-bit running sums (the vertical pass shares the stream's box rows,
// blur_stream.cpp; the quotients are the rows' wide_divide).
#ifndef PXFOCUS_BLUR_WIDE_H
#define PXFOCUS_BLUR_WIDE_H

#include <stddef.h>
#include <stdint.h>

#include "focus_kernel.h"
#include "focus_rows.h"

namespace pxfocus {

// The pixels a wide row needs on either side of its n: 2n - 2 (n >= 1).
inline size_t WidePad(int64_t n) { return static_cast<size_t>(2 * n - 2); }

// One row of n pixels (4 bytes each, byte 3 = 255) at `line`, padded by
// WidePad(n) pixels on either side by the edge rule (PadLine), blurred by the
// nested boxes with 64-bit sums into out. delta takes 4 (n - 1) lanes, sums
// 4 n.
void WideHorizontal(const PreparedKernel &k, const FocusRows &rows, const uint8_t *line, int64_t n,
                    int16_t *delta, uint64_t *sums, uint8_t *out);

}  // namespace pxfocus

#endif
