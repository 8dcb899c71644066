// The blur: the kernel as steps, the stream of rows through a ring or a
// block, and GaussBlur (f_FastGaussFilter).
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "blur_stream.h"
#include "focus_rows.h"
#include "fp_env.h"
#include "memory.h"

namespace pxfocus {
namespace {

enum class SigmaKind { kZero, kUsable, kUnusable };

// sigma 0 (either sign) means no blur; a usable sigma lies above -1 and
// below 2^31, where its truncation is a 32-bit radius. NaN fails both
// comparisons. Out of line so that it runs inside the caller's FpEnvScope (a
// host's denormals-are-zero would make a denormal sigma compare equal to 0).
__attribute__((noinline)) SigmaKind ClassifySigma(float sigma) {
  if (sigma == 0.0f) return SigmaKind::kZero;
  if (!(sigma > -1.0f && sigma < 2147483648.0f)) return SigmaKind::kUnusable;
  return SigmaKind::kUsable;
}

// Position read for p = position + offset in a line of n: the low edge
// mirrors without repeating position 0, the high edge wraps.
inline int64_t EdgeIndex(int64_t p, int64_t n) {
  if (p >= 0 && p < n) return p;
  return (p < 0 ? -p : p) % n;
}

}  // namespace

__attribute__((noinline)) int32_t KernelWeight(int32_t k, float sigma) {
  // The centre weight is 128 * e^0 = 128 without a division: for a tiny
  // sigma the single-precision denominator is 0 and the quotient 0 / 0.
  if (k == 0) return 128;
  const float kf = static_cast<float>(k);
  const float numerator = -kf * kf;
  const float denominator = (2.0f * sigma) * sigma;
  const float e = numerator / denominator;
  const auto weight = static_cast<int32_t>(128.0 * exp(static_cast<double>(e)));
  return weight & 0xFF;  // the stored byte
}

// The weight falls as |k| grows, so each step ends at the last offset whose
// weight still reaches the step's value: a binary search of the formula.
void FindKernelSteps(float sigma, KernelSteps *s) {
  const auto r = static_cast<int32_t>(sigma);
  s->r = r;
  s->count = 0;
  s->S = 0;
  int32_t low = 0;
  int32_t value = KernelWeight(0, sigma);
  for (;;) {
    int32_t a = low, b = r;
    while (a < b) {
      const auto mid = static_cast<int32_t>(a + (int64_t{b} - a + 1) / 2);
      if (KernelWeight(mid, sigma) >= value)
        a = mid;
      else
        b = mid - 1;
    }
    const auto j = static_cast<size_t>(s->count++);
    s->value[j] = static_cast<uint8_t>(value);
    s->extent[j] = a;
    const uint64_t taps = low == 0 ? 2 * uint64_t(a) + 1 : 2 * (uint64_t(a) - uint64_t(low) + 1);
    s->S += static_cast<uint64_t>(value) * taps;
    if (a == r || s->count == kMaxSteps) break;
    low = a + 1;
    value = KernelWeight(low, sigma);
  }
}

void PrepareKernel(float sigma, const BlurPlan &plan, const FocusRows &rows,
                   PreparedKernel *k) {
  FindKernelSteps(sigma, &k->steps);
  const KernelSteps &s = k->steps;
  const bool narrow = MakeDivisor(s.S, &k->div);
  const int32_t r = s.r;
  BlurKernel want = plan.kernel;
  if (want == BlurKernel::kAuto) want = r < rows.boxes_from_radius ? BlurKernel::kTaps : BlurKernel::kBoxes;
  if (want == BlurKernel::kTaps && !(narrow && r <= kMaxTapsRadius)) want = BlurKernel::kBoxes;
  if (want == BlurKernel::kBoxes && !narrow) want = BlurKernel::kWide;
  k->wide_reciprocal = 1.0 / static_cast<double>(s.S);
  k->mode = want == BlurKernel::kTaps    ? KernelMode::kTaps
            : want == BlurKernel::kBoxes ? KernelMode::kBoxes
                                         : KernelMode::kWide;
  for (int32_t j = 0; j < s.count; ++j) {
    const auto at = static_cast<size_t>(j);
    const int32_t next = j + 1 < s.count ? s.value[at + 1] : 0;
    k->c[at] = static_cast<int16_t>(s.value[at] - next);
  }
  if (k->mode == KernelMode::kTaps) {
    int32_t j = 0;
    for (int32_t d = 0; d <= r; ++d) {
      while (s.extent[static_cast<size_t>(j)] < d) ++j;
      k->w[static_cast<size_t>(d)] = s.value[static_cast<size_t>(j)];
    }
  }
}

namespace {

// Ring slots: the rows that the vertical pass of a batch reads, from the
// first row's lowest tap (r rows up, and one more for the boxes, which step
// from the row before) to the last row's highest.
int64_t RingSlots(const PreparedKernel &k, int32_t batch) {
  const int64_t r = k.steps.r;
  return 2 * r + batch + (k.mode == KernelMode::kTaps ? 0 : 1);
}

constexpr int32_t kBatchRows = 32;
constexpr size_t kStripLanes = 512;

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

void *Scratch::Get(uint64_t count, uint64_t size) {
  if (used_ == kMaxBlocks) return nullptr;
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  uint64_t bytes = count * size;
  if (bytes == 0) bytes = 1;
  void *block = Allocate(static_cast<size_t>(bytes));
  if (block != nullptr) blocks_[used_++] = block;
  return block;
}

void Scratch::ReleaseAll() {
  while (used_ > 0) Release(blocks_[--used_]);
}

namespace {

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

// Where each step's box starts in the prefix of a line of n: the box -e..e
// reads positions |k| mod n, so it sums to 2 F(e) - line(0) with
// F(e) = q * total + prefix(m), q = (e + 1) / n, m = (e + 1) mod n.
struct LinePrefixes {
  int32_t order[kMaxSteps];  // steps by m
  int64_t m[kMaxSteps];
  uint64_t q[kMaxSteps];
  int64_t end;  // prefix length to sum: n if any q > 0, else the largest m
};

void PlanPrefixes(const KernelSteps &s, int64_t n, LinePrefixes *p) {
  p->end = 0;
  bool total = false;
  for (int32_t j = 0; j < s.count; ++j) {
    const auto at = static_cast<size_t>(j);
    const int64_t length = int64_t{s.extent[at]} + 1;
    p->m[at] = length % n;
    p->q[at] = static_cast<uint64_t>(length / n);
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
void InitSums(const PreparedKernel &k, const LinePrefixes &p, size_t lanes, Elem elem,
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

}  // namespace

bool BlurStream::Init(const PreparedKernel &k, int32_t width, int32_t height, bool ring,
                      int32_t batch, const FocusRows &rows, RowSink *sink, Scratch *scratch) {
  k_ = &k;
  rows_ = &rows;
  sink_ = sink;
  width_ = width;
  height_ = height;
  r_ = k.steps.r;
  lanes_ = 4 * static_cast<size_t>(width);
  ring_ = ring;
  pushed_ = 0;
  emitted_ = 0;
  batch_ = batch < 1 ? 1 : batch;
  if (ring) {
    saved_ = r_;
    slots_ = static_cast<int32_t>(RingSlots(k, batch_));
  } else {
    saved_ = height;
    slots_ = 0;
  }
  const uint64_t lanes = lanes_;
  store_ = static_cast<uint8_t *>(scratch->Get(uint64_t(saved_) + uint64_t(slots_), lanes));
  if (store_ == nullptr) return false;
  if (k.mode == KernelMode::kWide) {
    ext_ = static_cast<uint8_t *>(scratch->Get(lanes, 1));
    delta_ = static_cast<int16_t *>(scratch->Get(lanes, sizeof(int16_t)));
    wide_vsums_ = static_cast<uint64_t *>(scratch->Get(lanes, sizeof(uint64_t)));
    wide_tmp_ = static_cast<uint64_t *>(scratch->Get(lanes, sizeof(uint64_t)));
    return ext_ != nullptr && delta_ != nullptr && wide_vsums_ != nullptr && wide_tmp_ != nullptr;
  }
  ext_ = static_cast<uint8_t *>(
      scratch->Get(uint64_t(width) + 2 * uint64_t(r_) + 2, 4));
  if (ext_ == nullptr) return false;
  if (k.mode == KernelMode::kBoxes) {
    hsums_ = static_cast<uint32_t *>(scratch->Get(lanes, sizeof(uint32_t)));
    delta_ = static_cast<int16_t *>(scratch->Get(lanes, sizeof(int16_t)));
    vsums_ = static_cast<uint32_t *>(scratch->Get(lanes, sizeof(uint32_t)));
    return hsums_ != nullptr && delta_ != nullptr && vsums_ != nullptr;
  }
  return true;
}

uint8_t *BlurStream::StoreRow(int32_t i) const {
  int64_t slot = i;
  if (i >= saved_) slot = saved_ + (i - saved_) % slots_;
  return store_ + static_cast<size_t>(slot) * lanes_;
}

// Row y can go out once row y + r is in (the ring keeps the first r rows,
// which the rows near the bottom wrap to); a block waits for every row.
void BlurStream::Push(const uint8_t *source) {
  const int32_t i = pushed_++;
  Horizontal(source, StoreRow(i));
  if (ring_ && i >= r_ && i - r_ + 1 - emitted_ >= batch_) {
    Emit(emitted_, emitted_ + batch_);
    emitted_ += batch_;
  }
}

void BlurStream::Finish() {
  while (emitted_ < height_) {
    const int32_t end = height_ - emitted_ > batch_ ? emitted_ + batch_ : height_;
    Emit(emitted_, end);
    emitted_ = end;
  }
}

void BlurStream::Horizontal(const uint8_t *source, uint8_t *out) {
  const PreparedKernel &k = *k_;
  const int64_t n = width_;
  const int32_t r = r_;
  const size_t pad = k.mode == KernelMode::kWide ? 0 : static_cast<size_t>(r) + 1;
  // The row with byte 3 = 255, then (taps and boxes) r + 1 pixels on each
  // side by the edge rule.
  uint8_t *mid = ext_ + 4 * pad;
  rows_->opaque(source, static_cast<size_t>(n), mid);
  if (pad != 0) {
    int64_t from = 1 % n;  // p = -1
    for (size_t d = 1; d <= pad; ++d) {
      memcpy(mid - 4 * d, mid + 4 * from, 4);
      if (++from == n) from = 0;
    }
    from = 0;  // p = n
    for (size_t d = 0; d < pad; ++d) {
      memcpy(mid + 4 * (static_cast<size_t>(n) + d), mid + 4 * from, 4);
      if (++from == n) from = 0;
    }
  }
  const KernelSteps &s = k.steps;
  const auto elem = [mid](int64_t i) { return mid + 4 * static_cast<size_t>(i); };
  LinePrefixes prefixes;
  switch (k.mode) {
    case KernelMode::kTaps: {
      const uint8_t *minus[kMaxTapsRadius], *plus[kMaxTapsRadius];
      for (int32_t d = 1; d <= r; ++d) {
        minus[d - 1] = mid - 4 * static_cast<size_t>(d);
        plus[d - 1] = mid + 4 * static_cast<size_t>(d);
      }
      rows_->taps(mid, minus, plus, k.w, r, k.div, lanes_, out);
      return;
    }
    case KernelMode::kBoxes: {
      PlanPrefixes(s, n, &prefixes);
      uint32_t prefix[4];
      InitSums<uint32_t>(k, prefixes, 4, elem, hsums_, prefix);
      if (n > 1) {
        const uint8_t *plus[kMaxSteps], *minus[kMaxSteps];
        for (int32_t j = 0; j < s.count; ++j) {
          const auto e = static_cast<size_t>(s.extent[static_cast<size_t>(j)]);
          plus[j] = mid + 4 * (1 + e);
          minus[j] = mid - 4 * e;
        }
        const size_t steps = lanes_ - 4;
        rows_->delta(plus, minus, k.c, s.count, steps, delta_);
        for (size_t i = 0; i < steps; ++i)
          hsums_[i + 4] = hsums_[i] + static_cast<uint32_t>(static_cast<int32_t>(delta_[i]));
      }
      rows_->divide(hsums_, k.div, lanes_, out);
      return;
    }
    case KernelMode::kWide: {
      PlanPrefixes(s, n, &prefixes);
      uint64_t sums[4], prefix[4];
      InitSums<uint64_t>(k, prefixes, 4, elem, sums, prefix);
      // Step j's box enters position x + 1 + e and leaves x - e as x moves
      // on: both are followed through the edge rule one step at a time,
      // from the positions of x = 0 (the leaving one mirrors, its index
      // falling, until it reaches 0, then rises and wraps like the other).
      int64_t enter[kMaxSteps], leave[kMaxSteps], leave_at[kMaxSteps];
      for (int32_t j = 0; j < s.count; ++j) {
        const int64_t e = s.extent[static_cast<size_t>(j)];
        enter[j] = EdgeIndex(1 + e, n);
        leave_at[j] = -e;
        leave[j] = EdgeIndex(-e, n);
      }
      for (int64_t x = 0;; ++x) {
        for (size_t l = 0; l < 4; ++l)
          out[4 * static_cast<size_t>(x) + l] = WideQuotient(sums[l], s.S, k.wide_reciprocal);
        if (x + 1 == n) break;
        for (int32_t j = 0; j < s.count; ++j) {
          const uint8_t *a = elem(enter[j]);
          const uint8_t *b = elem(leave[j]);
          const auto c = static_cast<int64_t>(k.c[static_cast<size_t>(j)]);
          for (size_t l = 0; l < 4; ++l)
            sums[l] += static_cast<uint64_t>(c * (int64_t{a[l]} - int64_t{b[l]}));
          if (++enter[j] == n) enter[j] = 0;
          if (++leave_at[j] <= 0)
            leave[j] = leave[j] == 0 ? n - 1 : leave[j] - 1;
          else if (++leave[j] == n)
            leave[j] = 0;
        }
      }
      return;
    }
  }
}

// Row 0 of the boxes: every box summed afresh by prefix sums down the
// column.
void BlurStream::FirstBoxRow(uint8_t *out) {
  const PreparedKernel &k = *k_;
  LinePrefixes prefixes;
  PlanPrefixes(k.steps, height_, &prefixes);
  const auto elem = [this](int64_t i) { return StoreRow(static_cast<int32_t>(i)); };
  if (k.mode == KernelMode::kBoxes) {
    InitSums<uint32_t>(k, prefixes, lanes_, elem, vsums_, hsums_);
    rows_->divide(vsums_, k.div, lanes_, out);
  } else {
    InitSums<uint64_t>(k, prefixes, lanes_, elem, wide_vsums_, wide_tmp_);
    for (size_t l = 0; l < lanes_; ++l)
      out[l] = WideQuotient(wide_vsums_[l], k.steps.S, k.wide_reciprocal);
  }
}

void BlurStream::Emit(int32_t y0, int32_t y1) {
  const PreparedKernel &k = *k_;
  const KernelSteps &s = k.steps;
  const int64_t n = height_;
  const auto row = [this, n](int64_t p) {
    return StoreRow(static_cast<int32_t>(EdgeIndex(p, n)));
  };
  int32_t first = y0;
  if (k.mode != KernelMode::kTaps && y0 == 0) {
    FirstBoxRow(sink_->Target(0));
    first = 1;
  }
  // Strip by strip across the batch: the rows a strip's taps read are read
  // again by the batch's next rows while they are still in cache.
  for (size_t at = 0; at < lanes_; at += kStripLanes) {
    const size_t len = lanes_ - at < kStripLanes ? lanes_ - at : kStripLanes;
    for (int32_t y = first; y < y1; ++y) {
      uint8_t *out = sink_->Target(y) + at;
      if (k.mode == KernelMode::kTaps) {
        const uint8_t *minus[kMaxTapsRadius], *plus[kMaxTapsRadius];
        for (int32_t d = 1; d <= r_; ++d) {
          minus[d - 1] = row(int64_t{y} - d) + at;
          plus[d - 1] = row(int64_t{y} + d) + at;
        }
        rows_->taps(StoreRow(y) + at, minus, plus, k.w, r_, k.div, len, out);
        continue;
      }
      // From the sums of row y - 1: the rows entering the boxes at the
      // bottom minus those leaving them at the top.
      const uint8_t *plus[kMaxSteps], *minus[kMaxSteps];
      for (int32_t j = 0; j < s.count; ++j) {
        const int64_t e = s.extent[static_cast<size_t>(j)];
        plus[j] = row(y + e) + at;
        minus[j] = row(y - 1 - e) + at;
      }
      rows_->delta(plus, minus, k.c, s.count, len, delta_ + at);
      if (k.mode == KernelMode::kBoxes) {
        rows_->accumulate(vsums_ + at, delta_ + at, k.div, len, out);
      } else {
        for (size_t l = at; l < at + len; ++l) {
          wide_vsums_[l] += static_cast<uint64_t>(static_cast<int64_t>(delta_[l]));
          out[l - at] = WideQuotient(wide_vsums_[l], s.S, k.wide_reciprocal);
        }
      }
    }
  }
  for (int32_t y = y0; y < y1; ++y) sink_->Ready(y);
}

bool BlockBytes(int32_t width, int32_t height, int32_t stride, size_t *bytes) {
  if (height < 0 || stride < 0) return false;
  if (int64_t{stride} < 4 * int64_t{width}) return false;
  const uint64_t size = static_cast<uint64_t>(height) * static_cast<uint64_t>(stride);
  if (size > SIZE_MAX) return false;
  *bytes = static_cast<size_t>(size);
  return true;
}

namespace {

// The caller's rows, each finished with 255 past its last pixel.
class ImageSink final : public RowSink {
 public:
  ImageSink(uint8_t *image, size_t stride, size_t lanes)
      : image_(image), stride_(stride), lanes_(lanes) {}
  uint8_t *Target(int32_t y) override { return image_ + static_cast<size_t>(y) * stride_; }
  void Ready(int32_t y) override { memset(Target(y) + lanes_, 255, stride_ - lanes_); }

 private:
  uint8_t *image_;
  size_t stride_, lanes_;
};

}  // namespace

bool GaussBlur(uint8_t *image, int32_t width, int32_t height, int32_t stride, float sigma,
               const FocusRows &rows, const BlurPlan &plan) {
  FpEnvScope fp_env;
  const SigmaKind kind = ClassifySigma(sigma);
  if (kind == SigmaKind::kZero) return true;
  if (kind == SigmaKind::kUnusable) return false;

  size_t bytes = 0;
  if (!BlockBytes(width, height, stride, &bytes)) return false;
  if (bytes == 0) return true;
  if (width <= 0) {
    memset(image, 255, bytes);
    return true;
  }

  PreparedKernel k;
  PrepareKernel(sigma, plan, rows, &k);
  const size_t row_step = static_cast<size_t>(stride);
  Scratch scratch;
  ImageSink sink(image, row_step, 4 * static_cast<size_t>(width));
  BlurStream stream;
  const bool ring = UseRing(k, height, BatchRows(k), plan);
  // The caller's rows are the targets: a block's rows all go out at once.
  const int32_t batch = ring ? BatchRows(k) : height;
  if (!stream.Init(k, width, height, ring, batch, rows, &sink, &scratch)) return false;
  for (int32_t y = 0; y < height; ++y) stream.Push(image + static_cast<size_t>(y) * row_step);
  stream.Finish();
  return true;
}

}  // namespace pxfocus
