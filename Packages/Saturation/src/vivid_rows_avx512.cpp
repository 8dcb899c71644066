// The AVX-512 row of f_Saturation: thirty-two pixels per step, the row of
// vivid_rows_simd.h with byte-masked stores of the kept pixels' colour
// bytes and a masked last step. Built with -mavx512f -mavx512dq -mavx512bw
// -mavx512vl (this file only) and reached only where the CPU and the
// operating system support them.
#include "vivid_rows_simd.h"

namespace pxvivid {
namespace avx512 {

void SaturationRow_AVX512(uint8_t *row, int32_t width, int32_t k) {
  VividRowsFor<Avx512Ops>::Row(row, width, k);
}

void PixelSaturations_AVX512(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  VividRowsFor<Avx512Ops>::PixelSaturations(delta, D, S, count);
}

void FactorQuotients_AVX512(const int32_t *d, int32_t *q, int32_t count) {
  VividRowsFor<Avx512Ops>::FactorQuotients(d, q, count);
}

}  // namespace avx512
}  // namespace pxvivid
