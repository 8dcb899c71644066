// The AVX-512 taps row with VNNI: the rows of focus_rows_simd.h over
// Avx512VnniOps, whose vpdpbusd adds four byte products to each 32-bit sum,
// two taps a step where every weight but the centre's fits a signed byte
// (else the multiply-adds of the AVX-512 row). Built with the AVX-512 flags
// and -mavx512vnni (this file only) and reached only where the CPU has
// AVX-512 VNNI as well as what the AVX-512 rows need.
#include "focus_rows_simd.h"

namespace pxfocus {
namespace avx512vnni {

using Rows = FocusRowsFor<Avx512VnniOps>;

void TapsRow_AVX512VNNI(const uint8_t *center, const uint8_t *const *minus,
                        const uint8_t *const *plus, const uint16_t *w, int32_t r,
                        const Divisor &d, size_t n, uint8_t *out) {
  Rows::Taps(center, minus, plus, w, r, d, n, out);
}

}  // namespace avx512vnni
}  // namespace pxfocus
