#include "blur_wide.h"

#include "box_sums.h"
#include "focus_edge.h"

namespace pxfocus {

void WideHorizontal(const PreparedKernel &k, const uint8_t *line, int64_t n, uint8_t *out) {
  const KernelSteps &s = k.steps;
  const auto elem = [line](int64_t i) { return line + 4 * static_cast<size_t>(i); };
  LinePrefixes prefixes;
  PlanPrefixes(s, n, &prefixes);
  uint64_t sums[4], prefix[4];
  InitSums<uint64_t>(k, prefixes, 4, elem, sums, prefix);
  // Step j's box enters position x + 1 + e and leaves x - e as x moves on:
  // both followed through the edge rule a step at a time.
  EdgeWalk enter[kMaxSteps], leave[kMaxSteps];
  for (int32_t j = 0; j < s.count; ++j) {
    const int64_t e = s.extent[static_cast<size_t>(j)];
    enter[j] = EdgeWalk(1 + e, n);
    leave[j] = EdgeWalk(-e, n);
  }
  for (int64_t x = 0;; ++x) {
    for (size_t l = 0; l < 4; ++l)
      out[4 * static_cast<size_t>(x) + l] = WideQuotient(sums[l], s.S, k.wide_reciprocal);
    if (x + 1 == n) break;
    for (int32_t j = 0; j < s.count; ++j) {
      const uint8_t *a = elem(enter[j].index());
      const uint8_t *b = elem(leave[j].index());
      const auto c = static_cast<int64_t>(k.c[static_cast<size_t>(j)]);
      for (size_t l = 0; l < 4; ++l)
        sums[l] += static_cast<uint64_t>(c * (int64_t{a[l]} - int64_t{b[l]}));
      enter[j].Next(n);
      leave[j].Next(n);
    }
  }
}

}  // namespace pxfocus
