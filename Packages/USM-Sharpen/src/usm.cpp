// Usm (f_USM): the blurred copy, the threshold mask, the blurred mask and the
// mix as one pipeline of rows.
//
// Row y of the blurred copy comes out of the first blur once source row y + r
// has gone in; its threshold mask row goes straight into the second blur,
// whose row y comes out r rows later still, and is mixed into the caller's
// row y at once. The caller's rows are thus read by the first blur and the
// mask well before the mix writes them. Where the image is no taller than a
// blur's ring, both blurs take blocks instead, one after the other.
#include <stdint.h>
#include <string.h>

#include "blur_plan.h"
#include "blur_stream.h"
#include "focus.h"
#include "focus_kernel.h"
#include "fp_env.h"
#include "scratch.h"

namespace pxfocus {
namespace {

int32_t Clamp(int32_t value, int32_t high) {
  if (value < 0) return 0;
  if (value > high) return high;
  return value;
}

struct UsmState {
  const FocusRows *rows;
  uint8_t *image;
  size_t stride, lanes;
  int32_t width, height, threshold, q;
  uint8_t *blurred;      // rows of the blurred copy: a ring of `blurred_rows`
  int32_t blurred_rows;  // or all of them
  uint8_t *mask;         // one threshold mask row
  uint8_t *mixer;        // one blurred mask row
  BlurStream *mask_blur; // nullptr until the mask's blur runs
  // Threshold 0 marks every byte: the mask is 128 everywhere, and so is its
  // blur (128 S / S), which `mixer` then holds for good.
  bool uniform_mask;
  bool fetch_next;

  uint8_t *Blurred(int32_t y) const {
    return blurred + static_cast<size_t>(y % blurred_rows) * lanes;
  }
  uint8_t *Image(int32_t y) const { return image + static_cast<size_t>(y) * stride; }
  // The caller's row after y where it is fetched ahead (FetchNextRows).
  const uint8_t *Next(int32_t y) const {
    return fetch_next && y + 1 < height ? Image(y + 1) : nullptr;
  }
  void Mix(int32_t y) { rows->mix(Image(y), Blurred(y), mixer, q, static_cast<size_t>(width)); }
  // The last pixel's byte 3 is not read (it may lie past the caller's
  // block), and nothing reads its mask byte.
  void PushMask(int32_t y) {
    rows->threshold(Image(y), Blurred(y), threshold, lanes - 1, mask);
    mask_blur->Push(mask);
  }
};

// The first blur's rows: kept, and fed on to the mask's blur when it runs
// (or mixed at once where the mask is uniform).
class BlurredSink final : public RowSink {
 public:
  explicit BlurredSink(UsmState *u) : u_(u) {}
  uint8_t *Target(int32_t y) override { return u_->Blurred(y); }
  void Ready(int32_t y) override {
    if (u_->uniform_mask)
      u_->Mix(y);
    else if (u_->mask_blur != nullptr)
      u_->PushMask(y);
  }

 private:
  UsmState *u_;
};

// The mask's blurred rows: mixed into the caller's row.
class MixSink final : public RowSink {
 public:
  explicit MixSink(UsmState *u) : u_(u) {}
  uint8_t *Target(int32_t) override { return u_->mixer; }
  void Ready(int32_t y) override { u_->Mix(y); }

 private:
  UsmState *u_;
};

}  // namespace

int32_t Usm(uint8_t *image, int32_t width, int32_t height, int32_t stride, int32_t radius,
            int32_t amount, int32_t threshold, const FocusRows &rows, const BlurPlan &plan) {
  FpEnvScope fp_env;
  if (radius == 0) return 0;
  radius = Clamp(radius, 100);
  amount = Clamp(amount, 500);
  threshold = Clamp(threshold, 255);
  // A negative radius blurs nothing: every byte would be mixed with itself.
  if (radius == 0) return 0;

  size_t bytes = 0;
  if (!BlockBytes(width, height, stride, &bytes) || bytes == 0 || width <= 0) return 0;

  PreparedKernel k;
  PrepareKernel(static_cast<float>(radius), plan, rows, &k);
  const bool ring = UseRing(k, height, 1, plan);

  UsmState u;
  u.rows = &rows;
  u.image = image;
  u.stride = static_cast<size_t>(stride);
  u.lanes = 4 * static_cast<size_t>(width);
  u.width = width;
  u.height = height;
  u.threshold = threshold;
  u.q = (amount * 128) / 100;
  u.uniform_mask = threshold == 0;
  u.fetch_next = FetchNextRows(bytes, plan);
  // With rings, blurred row y waits for mask row y, r rows behind it; a
  // uniform mask mixes each row as it comes.
  u.blurred_rows = u.uniform_mask ? 1 : ring ? radius + 1 : height;
  u.mask_blur = nullptr;

  // Until the first mix every write goes to the blocks below: a failure on
  // the way leaves the caller's buffer as it was.
  Scratch shared, first;
  u.blurred = static_cast<uint8_t *>(shared.Get(uint64_t(u.blurred_rows), u.lanes));
  u.mixer = static_cast<uint8_t *>(shared.Get(u.lanes, 1));
  u.mask = u.uniform_mask ? u.mixer : static_cast<uint8_t *>(shared.Get(u.lanes, 1));
  if (u.blurred == nullptr || u.mask == nullptr || u.mixer == nullptr) return 0;
  if (u.uniform_mask) memset(u.mixer, 128, u.lanes);

  BlurredSink blurred_sink(&u);
  MixSink mix_sink(&u);
  BlurStream image_blur, mask_blur;
  if (!image_blur.Init(k, width, height, ring, 1, rows, &blurred_sink, &first)) return 0;
  if (u.uniform_mask) {
    for (int32_t y = 0; y < height; ++y) image_blur.Push(u.Image(y), u.Next(y));
    image_blur.Finish();
    return 0;
  }
  if (ring) {
    if (!mask_blur.Init(k, width, height, ring, 1, rows, &mix_sink, &shared)) return 0;
    u.mask_blur = &mask_blur;
  }
  for (int32_t y = 0; y < height; ++y) image_blur.Push(u.Image(y), u.Next(y));
  image_blur.Finish();
  if (!ring) {
    first.ReleaseAll();
    if (!mask_blur.Init(k, width, height, ring, 1, rows, &mix_sink, &shared)) return 0;
    u.mask_blur = &mask_blur;
    for (int32_t y = 0; y < height; ++y) u.PushMask(y);
  }
  mask_blur.Finish();
  return 0;
}

}  // namespace pxfocus
