// The blur as a stream of rows, shared by f_FastGaussFilter and f_USM: source
// rows go in from the top, blurred rows come out from the top, each as soon
// as every row its taps reach has gone in (r rows later, or at the end for
// the rows whose taps wrap to the first rows, or for a block).
#ifndef PXFOCUS_BLUR_STREAM_H
#define PXFOCUS_BLUR_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "focus_rows.h"

namespace pxfocus {

// The blocks of one stage of a call; all released together.
class Scratch {
 public:
  Scratch() = default;
  ~Scratch() { ReleaseAll(); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  // count elements of `size` bytes, or nullptr if the size overflows or the
  // block cannot be obtained.
  void *Get(uint64_t count, uint64_t size);
  void ReleaseAll();

 private:
  static constexpr int kMaxBlocks = 12;
  void *blocks_[kMaxBlocks] = {};
  int used_ = 0;
};

enum class KernelMode { kTaps, kBoxes, kWide };

// The kernel of one sigma, ready for the rows.
struct PreparedKernel {
  KernelSteps steps;
  KernelMode mode;
  Divisor div;                        // kTaps and kBoxes
  uint16_t w[kMaxTapsRadius + 1];     // kTaps: weights of offsets 0..r
  int16_t c[kMaxSteps];               // the box of steps.extent[j] has weight c[j]
  double wide_reciprocal;             // kWide: 1 / S
};

// Steps, sums and the path for a usable sigma and these rows. Call inside
// an FpEnvScope.
void PrepareKernel(float sigma, const BlurPlan &plan, const FocusRows &rows, PreparedKernel *k);

// Rows the vertical pass of a blur that owns its output rows (GaussBlur)
// works on at once, strip by strip across them, so that the rows their taps
// read stay in cache: none for narrow taps, whose rows fit in any case.
int32_t BatchRows(const PreparedKernel &k);

// Whether a blur of this kernel over `height` rows, emitting `batch` rows at
// a time, keeps a ring of rows (true) or a block of all of them.
bool UseRing(const PreparedKernel &k, int32_t height, int32_t batch, const BlurPlan &plan);

// Where the stream puts blurred row y (4 x width bytes; byte 3 of every pixel
// becomes 255), and the call that says it is there.
class RowSink {
 public:
  virtual uint8_t *Target(int32_t y) = 0;
  virtual void Ready(int32_t y) = 0;

 protected:
  ~RowSink() = default;
};

class BlurStream {
 public:
  // Takes every block it needs from `scratch`; false if one could not be had.
  // width >= 1, height >= 1. Rows are emitted `batch` (>= 1) at a time, and
  // the sink's targets of a batch must be distinct rows.
  bool Init(const PreparedKernel &k, int32_t width, int32_t height, bool ring, int32_t batch,
            const FocusRows &rows, RowSink *sink, Scratch *scratch);
  // The next source row: 4 x width bytes, byte 3 of each pixel not read.
  void Push(const uint8_t *source);
  // After the last row: the rows still owed.
  void Finish();

 private:
  uint8_t *StoreRow(int32_t i) const;
  void Horizontal(const uint8_t *source, uint8_t *out);
  // Rows y0..y1 - 1: the vertical pass strip by strip, then Ready for each.
  void Emit(int32_t y0, int32_t y1);
  void FirstBoxRow(uint8_t *out);

  const PreparedKernel *k_ = nullptr;
  const FocusRows *rows_ = nullptr;
  RowSink *sink_ = nullptr;
  int32_t width_ = 0, height_ = 0, r_ = 0;
  size_t lanes_ = 0;  // 4 x width
  bool ring_ = false;
  int32_t saved_ = 0;  // rows 0..saved_ - 1 kept for good
  int32_t slots_ = 0;  // ring slots for the rows after them
  int32_t pushed_ = 0;
  int32_t emitted_ = 0;
  int32_t batch_ = 1;
  uint8_t *store_ = nullptr;
  uint8_t *ext_ = nullptr;          // a row extended by the edge rule, byte 3 = 255
  uint32_t *hsums_ = nullptr;       // kBoxes: the horizontal running sums
  int16_t *delta_ = nullptr;        // kBoxes: one step of the running sums
  uint32_t *vsums_ = nullptr;       // kBoxes: the vertical running sums
  uint64_t *wide_vsums_ = nullptr;  // kWide
  uint64_t *wide_tmp_ = nullptr;    // kWide
};

}  // namespace pxfocus

#endif
