// The AVX-512 rows (F, BW, DQ, VL): 64 lanes a step, the rows of
// focus_rows_simd.h over Avx512Ops, with byte-masked loads and stores for
// the tails, which read nothing past the last pixel's byte 2, and stores
// masked to bytes 0..2 for the mix, which writes no byte 3. Built with -mavx512f
// -mavx512dq -mavx512bw -mavx512vl (this file only) and reached only where
// the CPU and the operating system support them.
#include "focus_rows_simd.h"

namespace pxfocus {
namespace avx512 {

using Rows = FocusRowsFor<Avx512Ops>;

void TapsRow_AVX512(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                    const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out) {
  Rows::Taps(center, minus, plus, w, r, d, n, out);
}

void DeltaRow_AVX512(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                     int32_t count, size_t n, int16_t *delta) {
  Rows::Delta(plus, minus, c, count, n, delta);
}

void AccumulateRow_AVX512(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                          uint8_t *out) {
  Rows::Accumulate(sums, delta, d, n, out);
}

void DivideRow_AVX512(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out) {
  Rows::Divide(sums, d, n, out);
}

void ThresholdRow_AVX512(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                         uint8_t *mask) {
  Rows::Threshold(image, blurred, threshold, n, mask);
}

void OpaqueRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Opaque(in, pixels, out);
}

void MixRow_AVX512(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                   size_t pixels) {
  Rows::Mix(image, blurred, mask, q, pixels);
}

void PackRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Pack(in, pixels, out);
}

void ExpandRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out) {
  Rows::Expand(in, pixels, out);
  }

void WideDivideRow_AVX512(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                          uint8_t *out) {
  Rows::WideDivide(sums, S, reciprocal, n, out);
}

}  // namespace avx512
}  // namespace pxfocus
