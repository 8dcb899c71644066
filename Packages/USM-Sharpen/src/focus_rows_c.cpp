// The plain rows: every lane through the lane functions.
#include "focus_rows.h"
#include "focus_rows_lanes.h"

namespace pxfocus {
namespace c {

void TapsRow_C(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
               const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  // Quotients come from the multiplier and shift alone; d.reciprocal is not consulted here.
  TapsLanes(center, minus, plus, w, r, d, 0, n, out);
}

void DeltaRow_C(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                int32_t count, size_t n, int16_t *delta) {
  // Sums are formed in 32 bits before narrowing, so a weight of 128 needs no special path: 128 *
  // 255 = 32640 still fits.
  DeltaLanes(plus, minus, c, count, 0, n, delta);
}

void AccumulateRow_C(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                     uint8_t *out) {
  // Updates sums in place, so each delta row must be applied exactly once.
  AccumulateLanes(sums, delta, d, 0, n, out);
}

void DivideRow_C(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  DivideLanes(sums, d, 0, n, out);
}

void ThresholdRow_C(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                    uint8_t *mask) {
  // A threshold of 0 marks every lane, even where both bytes are equal.
  ThresholdLanes(image, blurred, threshold, 0, n, mask);
}

void OpaqueRow_C(const uint8_t *in, size_t pixels, uint8_t *out) {
  OpaquePixels(in, 0, pixels, out);
}

void MixRow_C(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
              size_t pixels) {
  // With o = 100, b = 90, q = 128 and mask 64, s is 110 and the stored byte 105.
  MixPixels(image, blurred, mask, q, 0, pixels);
}

void WideDivideRow_C(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                     uint8_t *out) {
  // The reciprocal only gives a first estimate, which integer products then correct.
  WideDivideLanes(sums, S, reciprocal, 0, n, out);
}

}  // namespace c
}  // namespace pxfocus
