// The edge rule of both passes, and every form the passes use derived from
// it. In a line of n positions, p = a position plus a tap's offset reads
// EdgeIndex(p, n): p itself inside the line; past the low edge the line
// mirrors without repeating position 0 (-1 reads 1, -2 reads 2); past the
// high edge it wraps (n reads 0, n + 1 reads 1); a kernel wider than the
// line goes on the same way.
#ifndef PXFOCUS_FOCUS_EDGE_H
#define PXFOCUS_FOCUS_EDGE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace pxfocus {

inline int64_t EdgeIndex(int64_t p, int64_t n) {
  if (p >= 0 && p < n) return p;
  return (p < 0 ? -p : p) % n;
}

// EdgeIndex of p, p + 1, p + 2, ... in a line of n, one step at a time
// without a division per step: below 0 the index falls (|p| mod n) until p
// reaches 0, then it rises and wraps. (n is passed to each step, which keeps
// the arrays of walks that the wide kernel holds on the stack small.)
class EdgeWalk {
 public:
  EdgeWalk() = default;
  EdgeWalk(int64_t p, int64_t n) : p_(p), index_(EdgeIndex(p, n)) {}
  int64_t index() const { return index_; }
  void Next(int64_t n) {
    if (++p_ <= 0)
      index_ = index_ == 0 ? n - 1 : index_ - 1;
    else if (++index_ == n)
      index_ = 0;
  }

 private:
  int64_t p_ = 0, index_ = 0;
};

// The `pad` pixels (`bytes` bytes each) on either side of a line of n
// pixels at mid: pixel p of -pad..-1 and of n..n + pad - 1 becomes pixel
// EdgeIndex(p).
inline void PadLine(uint8_t *mid, int64_t n, size_t pad, size_t bytes = 4) {
  const auto pixel = [mid, bytes](int64_t p) { return mid + static_cast<int64_t>(bytes) * p; };
  EdgeWalk low(-static_cast<int64_t>(pad), n), high(n, n);
  for (int64_t d = 0; d < static_cast<int64_t>(pad); ++d) {
    memcpy(pixel(d - static_cast<int64_t>(pad)), pixel(low.index()), bytes);
    memcpy(pixel(n + d), pixel(high.index()), bytes);
    low.Next(n);
    high.Next(n);
  }
}

// The box of taps -e..e: tap -k reads EdgeIndex(-k) = k mod n, the position
// tap k reads, so the box reads positions k mod n for k = 0..e twice, less
// position 0 once. k = 0..e runs over the whole line `whole` times and then
// over positions 0..rest - 1: position i is read
// 2 (whole + (i < rest ? 1 : 0)) - (i == 0 ? 1 : 0) times.
struct BoxCover {
  uint64_t whole;
  int64_t rest;
};
inline BoxCover CoverOf(int64_t e, int64_t n) {
  return BoxCover{static_cast<uint64_t>((e + 1) / n), (e + 1) % n};
}

}  // namespace pxfocus

#endif
