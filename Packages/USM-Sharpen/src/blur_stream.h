// The stream engine of the blur, shared by f_FastGaussFilter and f_USM: source
// rows go in from the top, blurred rows come out from the top, each as soon
// as every row its taps reach has gone in (r rows later, or at the end for
// the rows whose taps wrap to the first rows, or for a block).
#ifndef PXFOCUS_BLUR_STREAM_H
#define PXFOCUS_BLUR_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "focus_kernel.h"
#include "focus_rows.h"
#include "scratch.h"

namespace pxfocus {

// Where the stream puts blurred row y (4 x width bytes; byte 3 of every pixel
// becomes 255), and the call that says it is there.
class RowSink {
 public:
  virtual uint8_t *Target(int32_t y) = 0;
  virtual void Ready(int32_t y) = 0;

 protected:
  ~RowSink() = default;
};

// f_USM (usm.cpp) chains two streams through their sinks; every row is
// mixed into the caller's row as soon as its blurred mask row is out:
//
//   caller's row y --> image blur --> BlurredSink: blurred row y, kept in a
//                                     ring of r + 1 rows (or all of them)
//        threshold(caller's row y, blurred row y)
//                  --> mask blur  --> MixSink: blurred mask row y
//        mix(caller's row y, blurred row y, mask row y) --> caller's row y
//
// With threshold 0 the mask is 128 everywhere: BlurredSink mixes each row
// at once and there is no mask blur. Where the image is no taller than a
// ring, the image blur takes a block and finishes before the mask blur
// starts.
class BlurStream {
 public:
  // Takes every block it needs from `scratch`; false if one could not be had.
  // width >= 1, height >= 1. Rows are emitted `batch` (>= 1) at a time, and
  // the sink's targets of a batch must be distinct rows.
  bool Init(const PreparedKernel &k, int32_t width, int32_t height, bool ring, int32_t batch,
            const FocusRows &rows, RowSink *sink, Scratch *scratch);
  // The next source row: 4 x width bytes, byte 3 of each pixel not read.
  // `next`, where the caller knows it, is the row the next Push will take:
  // its lines are fetched into the cache while this row is worked on.
  void Push(const uint8_t *source, const uint8_t *next = nullptr);
  // After the last row: the rows still owed.
  void Finish();

 private:
  uint8_t *StoreRow(int32_t i) const;
  void Horizontal(const uint8_t *source, uint8_t *out);
  void TapsHorizontal(const uint8_t *mid, uint8_t *out);
  void BoxesHorizontal(const uint8_t *mid, uint8_t *out);
  // Rows y0..y1 - 1: the vertical pass strip by strip, then Ready for each.
  void Emit(int32_t y0, int32_t y1);
  void PackedTapsEmit(int32_t y0, int32_t y1);
  void FirstBoxRow(uint8_t *out);
  void OrderSteps();
  // Fetches the lines of next_ that hold bytes at..at + len - 1 of it (not
  // past its last colour byte).
  void FetchNext(size_t at, size_t len) const;

  const PreparedKernel *k_ = nullptr;
  const FocusRows *rows_ = nullptr;
  RowSink *sink_ = nullptr;
  int32_t width_ = 0, height_ = 0, r_ = 0;
  size_t lanes_ = 0;  // 4 x width
  // The taps with a pack row: rows of the colour bytes only (3 to a pixel)
  // from the source to the vertical pass, which expands them into the
  // target. Else 4-byte pixels throughout.
  bool packed_ = false;
  size_t pixel_bytes_ = 4;  // 3 where packed_
  size_t row_lanes_ = 0;    // pixel_bytes_ x width: a stored row
  bool ring_ = false;
  int32_t saved_ = 0;  // rows 0..saved_ - 1 kept for good
  int32_t slots_ = 0;  // ring slots for the rows after them
  int32_t pushed_ = 0;
  int32_t emitted_ = 0;
  int32_t batch_ = 1;
  const uint8_t *next_ = nullptr;  // the next Push's row, if known
  uint8_t *store_ = nullptr;
  uint8_t *ext_ = nullptr;          // a row extended by the edge rule, byte 3 = 255
  uint32_t *hsums_ = nullptr;       // kBoxes: the horizontal running sums
  int16_t *delta_ = nullptr;        // kBoxes: one step of the running sums
  uint32_t *vsums_ = nullptr;       // kBoxes: the vertical running sums
  uint64_t *wide_vsums_ = nullptr;  // kWide
  uint64_t *wide_tmp_ = nullptr;    // kWide: a row's horizontal sums, the first row's prefixes
  uint8_t *strip_ = nullptr;        // packed_: two strips of vertically blurred rows (in ext_'s block)
  size_t strip_pixels_ = 0;         // packed_: the pixels of a whole strip
  // kBoxes, kWide: the steps in the order the delta rows take them, those of
  // one weight together, and their weights in that order.
  int32_t step_order_[kMaxSteps] = {};
  int16_t step_c_[kMaxSteps] = {};
  const uint8_t **reach_ = nullptr;  // packed_: batch + 2r rows' pointers (in ext_'s block)
};

}  // namespace pxfocus

#endif
