// The SSE2 rows: 16 lanes a step, the rows of focus_rows_simd.h over
// Sse2Ops, with each pixel's colour bytes stored through general registers
// and the tails lane by lane.
#include "focus_rows_simd.h"

namespace pxfocus {
namespace sse2 {

using Rows = FocusRowsFor<Sse2Ops>;

void TapsRow_SSE2(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                  const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  Rows::Taps(center, minus, plus, w, r, d, n, out);
}

// Where n is a multiple of 4 and at least 16, leftover lanes are redone as one overlapping vector:
// n = 20 ends with lanes 4 to 19.
void DeltaRow_SSE2(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                   int32_t count, size_t n, int16_t *delta) {
  Rows::Delta(plus, minus, c, count, n, delta);
}

// Adds delta into sums in place before dividing, so each delta row must be applied exactly once.
void AccumulateRow_SSE2(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                        uint8_t *out) {
  Rows::Accumulate(sums, delta, d, n, out);
}

void DivideRow_SSE2(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  Rows::Divide(sums, d, n, out);
}

// Two saturating subtractions ORed give the absolute difference: 10 against 13 yields 0 | 3 = 3.
void ThresholdRow_SSE2(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                       uint8_t *mask) {
  Rows::Threshold(image, blurred, threshold, n, mask);
}

void OpaqueRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Opaque(in, pixels, out);
}

// Overwrites image; with q = 128, o = 100 and b = 90, a mask of 128 gives 110 and 64 gives 105.
void MixRow_SSE2(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                 size_t pixels) {
  Rows::Mix(image, blurred, mask, q, pixels);
}

// Each 16-byte store advances only 12 bytes, so the next pixels overwrite its last four.
void PackRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Pack(in, pixels, out);
}

void ExpandRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Expand(in, pixels, out);
  }

void WideDivideRow_SSE2(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                        uint8_t *out) {
  Rows::WideDivide(sums, S, reciprocal, n, out);
}

}  // namespace sse2
}  // namespace pxfocus
