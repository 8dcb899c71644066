// Planning a blur: the rows its ring keeps, the rows its vertical pass
// emits at once, and whether it keeps a ring of rows or a block of all.
#ifndef PXFOCUS_BLUR_PLAN_H
#define PXFOCUS_BLUR_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "focus.h"
#include "focus_kernel.h"

namespace pxfocus {

// Ring slots: the rows that the vertical pass of a batch reads.
int64_t RingSlots(const PreparedKernel &k, int32_t batch);

// Rows the vertical pass of a blur that owns its output rows (GaussBlur)
// works on at once, strip by strip across them, so that the rows their taps
// read stay in cache: none for narrow taps, whose rows fit in any case.
int32_t BatchRows(const PreparedKernel &k);

// Whether a blur of this kernel over `height` rows, emitting `batch` rows at
// a time, keeps a ring of rows (true) or a block of all of them.
bool UseRing(const PreparedKernel &k, int32_t height, int32_t batch, const BlurPlan &plan);

// Whether the caller's next row is fetched ahead while a row is worked on,
// for an image block of `bytes`: by default only where it is too large to
// stay in the cache from one call to the next, where that wins (24 MP: the
// small blurs and f_USM 6 to 18 % faster) more than the fetches cost (1080p,
// in the cache: 2 to 5 % slower).
bool FetchNextRows(size_t bytes, const BlurPlan &plan);

}  // namespace pxfocus

#endif
