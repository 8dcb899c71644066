// The AVX2 row of f_Saturation: sixteen pixels per step, the row of
// vivid_rows_simd.h with 16+8-bit stores of the kept pixels' colour bytes
// through general registers; the 1 to 16 pixels left go to the SSE2 row.
// Built with -mavx2 (this file only) and reached only where the CPU and the
// operating system support AVX2.
#include "vivid_rows_simd.h"

namespace pxvivid {
namespace avx2 {

void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k) {
  VividRowsFor<Avx2Ops>::Row(row, width, k);
}

void PixelSaturations_AVX2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  VividRowsFor<Avx2Ops>::PixelSaturations(delta, D, S, count);
}

void FactorQuotients_AVX2(const int32_t *d, int32_t *q, int32_t count) {
  VividRowsFor<Avx2Ops>::FactorQuotients(d, q, count);
}

}  // namespace avx2
}  // namespace pxvivid
