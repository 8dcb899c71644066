// The rows of f_Saturation: the table type Saturation takes (one constant
// table per instruction set) and each set's rows, in a namespace per set.
#ifndef PXVIVID_VIVID_ROWS_H
#define PXVIVID_VIVID_ROWS_H

#include <stdint.h>

#include "cpu.h"

namespace pxvivid {

struct VividRows {
  Isa isa;  // the set these rows really use
  // Adjusts bytes 0..2 of the first `width` pixels of one row in place, as
  // SaturationRow_C does: byte 3 and grey pixels are never written, and
  // nothing after the last pixel's byte 2 is read. k is the scaled amount,
  // -128..128 and not 0.
  void (*saturation_row)(uint8_t *row, int32_t width, int32_t k);
  // The vector rows' two divisions lane by lane (PixelSaturations_* and
  // FactorQuotients_* below), for tests; nullptr in the plain table, whose
  // row divides in integers.
  void (*pixel_saturations)(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
  void (*factor_quotients)(const int32_t *d, int32_t *q, int32_t count);
};

// The table of `isa` when this build has rows for it, else the C table;
// .isa tells which one it is. Never checks the CPU: the caller does.
const VividRows &RowsFor(Isa isa);

// Adjusts bytes 0..2 of the first `width` pixels of one row in place, pixel
// by pixel from the left. k is the scaled amount, -128..128 and not 0.
namespace c {
void SaturationRow_C(uint8_t *row, int32_t width, int32_t k);
}  // namespace c

// The same bytes as SaturationRow_C, several pixels at a time. They store
// bytes 0..2 of a pixel only, never byte 3 (not even with its own value),
// and never to a grey pixel; at a positive amount not to a pixel whose
// factor F is 0 either, which keeps its bytes. Nothing after the last
// pixel's byte 2 is read or written; loads may cover byte 3 of the pixels
// before it, whose value never counts.
//
// PixelSaturations_* and FactorQuotients_* are the rows' two divisions, lane
// by lane, for tests: S[i] = delta[i] * 128 / D[i] and q[i] = 16384 / d[i],
// over the first count - count % lanes entries (4 for SSE2, 8 for AVX2, 16 for
// AVX-512).
// The rows use them with 0 <= delta <= D, 1 <= D <= 255 and 1 <= d <= 128.
namespace sse2 {
void SaturationRow_SSE2(uint8_t *row, int32_t width, int32_t k);  // 8 pixels at a time
void PixelSaturations_SSE2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_SSE2(const int32_t *d, int32_t *q, int32_t count);
}  // namespace sse2

namespace avx2 {
void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k);  // 16 pixels at a time
void PixelSaturations_AVX2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_AVX2(const int32_t *d, int32_t *q, int32_t count);
}  // namespace avx2

namespace avx512 {
void SaturationRow_AVX512(uint8_t *row, int32_t width, int32_t k);  // 32 pixels at a time
void PixelSaturations_AVX512(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count);
void FactorQuotients_AVX512(const int32_t *d, int32_t *q, int32_t count);
}  // namespace avx512

}  // namespace pxvivid

#endif
