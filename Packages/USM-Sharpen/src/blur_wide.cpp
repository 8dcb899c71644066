#include "blur_wide.h"

#include "box_sums.h"
#include "focus_edge.h"

namespace pxfocus {

// The first pixel's sums from the prefixes; then, as x moves on, step j's
// box enters position x + 1 + e and leaves x - e. Past the high edge the
// line repeats every n positions (and it is mirrored below 0, where it
// repeats every n as well), so each step's entering and leaving positions
// over the row are runs of the padded line: the entering ones from
// (1 + e) mod n, the leaving ones from -e where e < n - 1 (the run crosses
// 0), else from the position of -e mod n in -(2n - 2)..-(n - 1), whose run
// stays below 0. The steps' differences are then one delta row.
void WideHorizontal(const PreparedKernel &k, const FocusRows &rows, const uint8_t *line, int64_t n,
                    int16_t *delta, uint64_t *sums, uint8_t *out) {
  const KernelSteps &s = k.steps;
  const auto elem = [line](int64_t i) { return line + 4 * static_cast<size_t>(i); };
  LinePrefixes prefixes;
  PlanPrefixes(s, n, &prefixes);
  uint64_t prefix[4];
  InitSums<uint64_t>(k, prefixes, 4, elem, sums, prefix);
  const size_t lanes = 4 * static_cast<size_t>(n);
  if (n > 1) {
    const uint8_t *plus[kMaxSteps], *minus[kMaxSteps];
    for (int32_t j = 0; j < s.count; ++j) {
      const int64_t e = s.extent[static_cast<size_t>(j)];
      const int64_t enter = (1 + e) % n;
      const int64_t leave = e < n - 1 ? -e : -(n - 1) - (e - (n - 1)) % n;
      plus[j] = line + 4 * static_cast<ptrdiff_t>(enter);
      minus[j] = line + 4 * static_cast<ptrdiff_t>(leave);
    }
    const size_t steps = lanes - 4;
    rows.delta(plus, minus, k.c, s.count, steps, delta);
    RunAlongLine(sums, delta, steps);
  }
  rows.wide_divide(sums, s.S, k.wide_reciprocal, lanes, out);
}

}  // namespace pxfocus
