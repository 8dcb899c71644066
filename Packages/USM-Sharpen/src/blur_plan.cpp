// Planning: how many rows a ring keeps and a batch emits, and whether a
// blur keeps a ring at all.
#include "blur_plan.h"

namespace pxfocus {

// Ring slots: the rows that the vertical pass of a batch reads, from the
// first row's lowest tap (r rows up, and one more for the boxes, which step
// from the row before) to the last row's highest.
int64_t RingSlots(const PreparedKernel &k, int32_t batch) {
  const int64_t r = k.steps.r;
  return 2 * r + batch + (k.mode == KernelMode::kTaps ? 0 : 1);
}

namespace {
constexpr int32_t kBatchRows = 32;
}  // namespace

int32_t BatchRows(const PreparedKernel &k) {
  return k.mode == KernelMode::kTaps && k.steps.r < 16 ? 1 : kBatchRows;
}

bool UseRing(const PreparedKernel &k, int32_t height, int32_t batch, const BlurPlan &plan) {
  const int64_t r = k.steps.r;
  if (r >= height) return false;  // the edge rule would reach rows not yet in
  if (plan.store == BlurStore::kRing) return true;
  if (plan.store == BlurStore::kBlock) return false;
  return r + RingSlots(k, batch) < height;
}

bool FetchNextRows(size_t bytes, const BlurPlan &plan) {
  return plan.fetch == BlurFetch::kAlways || bytes >= (size_t{16} << 20);
}

}  // namespace pxfocus
