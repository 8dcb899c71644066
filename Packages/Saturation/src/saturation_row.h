// Row functions of f_Saturation.
#ifndef PXVIVID_SATURATION_ROW_H
#define PXVIVID_SATURATION_ROW_H

#include <stdint.h>

namespace pxvivid {

// Adjusts bytes 0..2 of the first `width` pixels of one row in place, pixel
// by pixel from the left. k is the scaled amount, -128..128 and not 0.
void SaturationRow_C(uint8_t *row, int32_t width, int32_t k);

// The same bytes as SaturationRow_C, several pixels at a time. They store
// bytes 0..2 of a pixel only, never byte 3 (not even with its own value),
// and never to a grey pixel; at a positive amount not to a pixel whose
// factor F is 0 either, which keeps its bytes. Nothing after the last
// pixel's byte 2 is read or written; loads may cover byte 3 of the pixels
// before it, whose value never counts.
//
// PixelSaturations_* and FactorQuotients_* are the rows' two divisions, lane
// by lane, for tests: S[i] = delta[i] * 128 / D[i] and q[i] = 16384 / d[i],
// over the first count - count % lanes entries (4 for SSE2, 8 for AVX2, 16
// for AVX-512).
// The rows use them with 0 <= delta <= D, 1 <= D <= 255 and 1 <= d <= 128.
namespace sse2 {
void SaturationRow_SSE2(uint8_t *row, int32_t width, int32_t k);  // 8 pixels at a time
void PixelSaturations_SSE2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_SSE2(const int32_t *d, int32_t *q, int32_t count);
}
namespace avx2 {
void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k);  // 16 pixels at a time
void PixelSaturations_AVX2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_AVX2(const int32_t *d, int32_t *q, int32_t count);
}
namespace avx512 {
void SaturationRow_AVX512(uint8_t *row, int32_t width, int32_t k);  // 32 pixels at a time
void PixelSaturations_AVX512(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_AVX512(const int32_t *d, int32_t *q, int32_t count);
}

}  // namespace pxvivid

#endif
