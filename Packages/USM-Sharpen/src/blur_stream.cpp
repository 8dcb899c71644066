// The stream engine: source rows in, horizontally blurred rows kept in a
// ring or a block, vertically blurred rows out to the sink as soon as every
// row their taps reach is in.
#include "blur_stream.h"

#include <stddef.h>
#include <stdint.h>

#include "blur_plan.h"
#include "blur_wide.h"
#include "box_sums.h"
#include "focus_edge.h"

namespace pxfocus {
namespace {
constexpr size_t kStripLanes = 2048;   // the vertical pass's strips
// The packed taps' strips, at most (measured from 64 to 2048 pixels: the
// time levels off from 512; against 128, sigma 2 is 5 % faster on x86-64
// AVX-512 and 10 % in the 32-bit DLL).
constexpr size_t kStripPixels = 1024;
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
  packed_ = k.mode == KernelMode::kTaps && rows.pack != nullptr && rows.expand != nullptr;
  pixel_bytes_ = packed_ ? 3 : 4;
  row_lanes_ = pixel_bytes_ * static_cast<size_t>(width);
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
  if (k.mode != KernelMode::kTaps) OrderSteps();
  const uint64_t lanes = lanes_;
  store_ = static_cast<uint8_t *>(scratch->Get(uint64_t(saved_) + uint64_t(slots_), row_lanes_));
  if (store_ == nullptr) return false;
  if (k.mode == KernelMode::kWide) {
    ext_ = static_cast<uint8_t *>(scratch->Get(uint64_t(width) + 2 * WidePad(width), 4));
    delta_ = static_cast<int16_t *>(scratch->Get(lanes, sizeof(int16_t)));
    wide_vsums_ = static_cast<uint64_t *>(scratch->Get(lanes, sizeof(uint64_t)));
    wide_tmp_ = static_cast<uint64_t *>(scratch->Get(lanes, sizeof(uint64_t)));
    return ext_ != nullptr && delta_ != nullptr && wide_vsums_ != nullptr && wide_tmp_ != nullptr;
  }
  // Packed: the two strips after the extended row, then the table of the
  // rows a batch's taps reach, in the same block.
  const uint64_t ext_pixels = uint64_t(width) + 2 * uint64_t(r_) + 2;
  if (packed_) {
    const auto width_pixels = static_cast<size_t>(width_);
    strip_pixels_ = width_pixels < kStripPixels ? width_pixels : kStripPixels;
    const uint64_t table_at = (3 * (ext_pixels + 2 * strip_pixels_) + 15) / 16 * 16;
    const uint64_t reach = uint64_t(batch_) + 2 * uint64_t(r_);
    ext_ = static_cast<uint8_t *>(scratch->Get(table_at + reach * sizeof(const uint8_t *), 1));
    if (ext_ == nullptr) return false;
    strip_ = ext_ + 3 * ext_pixels;
    reach_ = reinterpret_cast<const uint8_t **>(ext_ + table_at);
  } else {
    ext_ = static_cast<uint8_t *>(scratch->Get(ext_pixels, pixel_bytes_));
    if (ext_ == nullptr) return false;
  }
  if (k.mode == KernelMode::kBoxes) {
    hsums_ = static_cast<uint32_t *>(scratch->Get(lanes, sizeof(uint32_t)));
    delta_ = static_cast<int16_t *>(scratch->Get(lanes, sizeof(int16_t)));
    vsums_ = static_cast<uint32_t *>(scratch->Get(lanes, sizeof(uint32_t)));
    return hsums_ != nullptr && delta_ != nullptr && vsums_ != nullptr;
  }
  return true;
}

// By weight, then by extent (an insertion sort of at most kMaxSteps).
void BlurStream::OrderSteps() {
  const KernelSteps &s = k_->steps;
  for (int32_t j = 0; j < s.count; ++j) {
    int32_t i = j;
    while (i > 0 && k_->c[step_order_[i - 1]] > k_->c[j]) {
      step_order_[i] = step_order_[i - 1];
      --i;
    }
    step_order_[i] = j;
  }
  for (int32_t j = 0; j < s.count; ++j) step_c_[j] = k_->c[step_order_[j]];
}

void BlurStream::FetchNext(size_t at, size_t len) const {
  if (next_ == nullptr) return;
  const size_t last = lanes_ - 2;  // byte 2 of the last pixel
  const size_t end = at + len - 1 < last ? at + len - 1 : last;
  for (size_t b = at; b <= end; b += 64) __builtin_prefetch(next_ + b);
}

uint8_t *BlurStream::StoreRow(int32_t i) const {
  int64_t slot = i;
  if (i >= saved_) slot = saved_ + (i - saved_) % slots_;
  return store_ + static_cast<size_t>(slot) * row_lanes_;
}

// Row y can go out once row y + r is in (the ring keeps the first r rows,
// which the rows near the bottom wrap to); a block waits for every row.
void BlurStream::Push(const uint8_t *source, const uint8_t *next) {
  const int32_t i = pushed_++;
  next_ = next;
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

// The row with byte 3 = 255, then (taps and boxes) r + 1 pixels on each side
// by the edge rule, and the kernel along it. Each kernel's pass is a function
// of its own, out of line, so that only one of their frames is on the stack.
void BlurStream::Horizontal(const uint8_t *source, uint8_t *out) {
  const PreparedKernel &k = *k_;
  const int64_t n = width_;
  const size_t pad = k.mode == KernelMode::kWide ? WidePad(n) : static_cast<size_t>(r_) + 1;
  uint8_t *mid = ext_ + pixel_bytes_ * pad;
  if (packed_)
    rows_->pack(source, static_cast<size_t>(n), mid);
  else
    rows_->opaque(source, static_cast<size_t>(n), mid);
  PadLine(mid, n, pad, pixel_bytes_);
  switch (k.mode) {
    case KernelMode::kTaps:
      TapsHorizontal(mid, out);
      return;
    case KernelMode::kBoxes:
      BoxesHorizontal(mid, out);
      return;
    case KernelMode::kWide:
      WideHorizontal(k, *rows_, mid, n, delta_, wide_tmp_, out);
      return;
  }
}

__attribute__((noinline)) void BlurStream::TapsHorizontal(const uint8_t *mid, uint8_t *out) {
  const uint8_t *minus[kMaxTapsRadius], *plus[kMaxTapsRadius];
  for (int32_t d = 1; d <= r_; ++d) {
    minus[d - 1] = mid - pixel_bytes_ * static_cast<size_t>(d);
    plus[d - 1] = mid + pixel_bytes_ * static_cast<size_t>(d);
  }
  rows_->taps(mid, minus, plus, k_->w, r_, k_->div, row_lanes_, out);
}

// The first pixel's sums from the prefixes, then each next one from the
// pixels entering and leaving the boxes.
__attribute__((noinline)) void BlurStream::BoxesHorizontal(const uint8_t *mid, uint8_t *out) {
  const PreparedKernel &k = *k_;
  const KernelSteps &s = k.steps;
  const auto elem = [mid](int64_t i) { return mid + 4 * static_cast<size_t>(i); };
  LinePrefixes prefixes;
  PlanPrefixes(s, width_, &prefixes);
  uint32_t prefix[4];
  InitSums<uint32_t>(k, prefixes, 4, elem, hsums_, prefix);
  if (width_ > 1) {
    const uint8_t *plus[kMaxSteps], *minus[kMaxSteps];
    for (int32_t j = 0; j < s.count; ++j) {
      const auto e = static_cast<size_t>(s.extent[step_order_[j]]);
      plus[j] = mid + 4 * (1 + e);
      minus[j] = mid - 4 * e;
    }
    const size_t steps = lanes_ - 4;
    rows_->delta(plus, minus, step_c_, s.count, steps, delta_);
    RunAlongLine(hsums_, delta_, steps);
  }
  rows_->divide(hsums_, k.div, lanes_, out);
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
    rows_->wide_divide(wide_vsums_, k.steps.S, k.wide_reciprocal, lanes_, out);
  }
}

// As Emit's taps, a strip of packed pixels at a time into one of the two
// halves of strip_, which the expand row puts into the target's 4-byte
// pixels one strip later: by then the taps' stores have reached the cache
// (the expand's loads, at 3-byte pixels, straddle them and could not be
// forwarded from the stores still pending).
void BlurStream::PackedTapsEmit(int32_t y0, int32_t y1) {
  const PreparedKernel &k = *k_;
  const int64_t n = height_;
  // The rows y0 - r .. y1 - 1 + r by the edge rule, once for every strip:
  // reach[y - y0 + r + d] is row y + d.
  const uint8_t **const reach = reach_;
  for (int64_t p = int64_t{y0} - r_; p < int64_t{y1} + r_; ++p)
    reach[p - (int64_t{y0} - r_)] = StoreRow(static_cast<int32_t>(EdgeIndex(p, n)));
  const auto width = static_cast<size_t>(width_);
  uint8_t *pending = nullptr, *pending_out = nullptr;
  size_t pending_pixels = 0, half = 0;
  for (size_t x = 0; x < width; x += strip_pixels_) {
    const size_t pixels = width - x < strip_pixels_ ? width - x : strip_pixels_;
    const size_t at = 3 * x;
    FetchNext(4 * x, 4 * pixels);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t *const *centre = reach + (y - y0) + r_;
      const uint8_t *minus[kMaxTapsRadius], *plus[kMaxTapsRadius];
      for (int32_t d = 1; d <= r_; ++d) {
        minus[d - 1] = centre[-d] + at;
        plus[d - 1] = centre[d] + at;
      }
      uint8_t *strip = strip_ + half * 3 * strip_pixels_;
      rows_->taps(*centre + at, minus, plus, k.w, r_, k.div, 3 * pixels, strip);
      if (pending != nullptr) rows_->expand(pending, pending_pixels, pending_out);
      pending = strip;
      pending_out = sink_->Target(y) + 4 * x;
      pending_pixels = pixels;
      half ^= 1;
    }
  }
  if (pending != nullptr) rows_->expand(pending, pending_pixels, pending_out);
  for (int32_t y = y0; y < y1; ++y) sink_->Ready(y);
}

void BlurStream::Emit(int32_t y0, int32_t y1) {
  if (packed_) {
    PackedTapsEmit(y0, y1);
    return;
  }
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
        const int64_t e = s.extent[step_order_[j]];
        plus[j] = row(y + e) + at;
        minus[j] = row(y - 1 - e) + at;
      }
      rows_->delta(plus, minus, step_c_, s.count, len, delta_ + at);
      if (k.mode == KernelMode::kBoxes) {
        rows_->accumulate(vsums_ + at, delta_ + at, k.div, len, out);
      } else {
        uint64_t *sums = wide_vsums_ + at;
        const int16_t *step = delta_ + at;
        for (size_t l = 0; l < len; ++l)
          sums[l] += static_cast<uint64_t>(static_cast<int64_t>(step[l]));
        rows_->wide_divide(sums, s.S, k.wide_reciprocal, len, out);
      }
    }
  }
  for (int32_t y = y0; y < y1; ++y) sink_->Ready(y);
}

}  // namespace pxfocus
