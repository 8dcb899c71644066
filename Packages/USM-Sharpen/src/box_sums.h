// The box and prefix arithmetic: the sums of a line's first position,
// every step's box summed afresh from prefix sums of the line, from which the
// running sums of the boxes then step along the line.
#ifndef PXFOCUS_BOX_SUMS_H
#define PXFOCUS_BOX_SUMS_H

#include <stddef.h>
#include <stdint.h>

#include "focus_edge.h"
#include "focus_kernel.h"

namespace pxfocus {

// The running sums of a line's boxes from its first pixel's: sums[i + 4] =
// sums[i] + delta[i] for the `steps` lanes after the first pixel (mod 2^32
// or 2^64, the width of T).
template <typename T>
inline void RunAlongLine(T *sums, const int16_t *delta, size_t steps) {
  for (size_t i = 0; i < steps; ++i)
    sums[i + 4] = sums[i] + static_cast<T>(static_cast<int64_t>(delta[i]));
}

// Where each step's box starts in the prefix of a line of n: by the edge
// rule's cover of the box -e..e (CoverOf), it sums to 2 F(e) - line(0) with
// F(e) = q * total + prefix(m), q = whole lines, m = the rest.
struct LinePrefixes {
  int32_t order[kMaxSteps];  // steps by m
  int64_t m[kMaxSteps];
  uint64_t q[kMaxSteps];
  int64_t end;  // prefix length to sum: n if any q > 0, else the largest m
};

inline void PlanPrefixes(const KernelSteps &s, int64_t n, LinePrefixes *p) {
  p->end = 0;
  bool total = false;
  for (int32_t j = 0; j < s.count; ++j) {
    const auto at = static_cast<size_t>(j);
    const BoxCover cover = CoverOf(s.extent[at], n);
    p->m[at] = cover.rest;
    p->q[at] = cover.whole;
    if (p->q[at] != 0) total = true;
    if (p->m[at] > p->end) p->end = p->m[at];
    // Insertion by m.
    int32_t i = j;
    while (i > 0 && p->m[static_cast<size_t>(p->order[static_cast<size_t>(i - 1)])] > p->m[at]) {
      p->order[static_cast<size_t>(i)] = p->order[static_cast<size_t>(i - 1)];
      --i;
    }
    p->order[static_cast<size_t>(i)] = j;
  }
  if (total) p->end = n;
}

// sums = the kernel's sum for position 0 of a line whose element i is
// elem(i) (lanes bytes each): sum over the steps of c * (2 F(e) - elem(0)),
// with unsigned wrap-around (the true value fits Acc). prefix: lanes of Acc.
template <typename Acc, typename Elem>
inline void InitSums(const PreparedKernel &k, const LinePrefixes &p, size_t lanes, Elem elem,
              Acc *sums, Acc *prefix) {
  const KernelSteps &s = k.steps;
  for (size_t l = 0; l < lanes; ++l) sums[l] = prefix[l] = 0;
  int32_t t = 0;
  for (int64_t i = 0;; ++i) {
    while (t < s.count && p.m[static_cast<size_t>(p.order[static_cast<size_t>(t)])] == i) {
      const auto j = static_cast<size_t>(p.order[static_cast<size_t>(t)]);
      const Acc f = static_cast<Acc>(2 * k.c[j]);
      for (size_t l = 0; l < lanes; ++l) sums[l] += f * prefix[l];
      ++t;
    }
    if (i == p.end) break;
    const uint8_t *e = elem(i);
    for (size_t l = 0; l < lanes; ++l) prefix[l] += e[l];
  }
  for (int32_t j = 0; j < s.count; ++j) {
    const auto at = static_cast<size_t>(j);
    if (p.q[at] == 0) continue;
    const Acc f = static_cast<Acc>(2 * static_cast<Acc>(k.c[at]) * static_cast<Acc>(p.q[at]));
    for (size_t l = 0; l < lanes; ++l) sums[l] += f * prefix[l];
  }
  const uint8_t *first = elem(0);
  const Acc centre = s.value[0];  // the c sum to the centre weight
  for (size_t l = 0; l < lanes; ++l) sums[l] -= centre * first[l];
}

}  // namespace pxfocus

#endif
