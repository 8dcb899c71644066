// The AVX-512 rows: 16 pixels (64 bytes) per step, the rows of
// tone_rows_simd.h with byte-masked stores of the colour bytes and a masked
// last vector per row. Built with -mavx512f -mavx512dq -mavx512bw
// -mavx512vl (this file only) and reached only where the CPU and the
// operating system support them.
#include "tone_rows_simd.h"

namespace pxtone {
namespace avx512 {

uint64_t LumaSumRow_AVX512(const uint8_t *row, int32_t width) {
  return ToneRowsFor<Avx512Ops>::LumaSum(row, width);
}

void ApplyRow_AVX512(uint8_t *row, int32_t width, const ToneMap &map) {
  ToneRowsFor<Avx512Ops>::Apply(row, width, map);
}

}  // namespace avx512
}  // namespace pxtone
