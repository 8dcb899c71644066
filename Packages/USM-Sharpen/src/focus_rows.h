// The table of row functions, the types the rows take and each set's rows:
// what every instruction set's file (focus_rows_<set>.cpp) includes.
#ifndef PXFOCUS_FOCUS_ROWS_H
#define PXFOCUS_FOCUS_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include "cpu.h"

namespace pxfocus {

// floor(n / S) for 0 <= n <= 255 * S < 2^30 as (n * multiplier) >> shift,
// a 32 x 32 -> 64-bit product (see MakeDivisor); where 255 * S < 2^24 and a
// single-precision reciprocal was found that gives every quotient exactly
// (reciprocal > 0), the vector rows may truncate n * reciprocal instead.
struct Divisor {
  uint32_t S;
  uint32_t multiplier;
  uint32_t shift;
  float reciprocal;
};

constexpr int32_t kMaxTapsRadius = 255;  // the taps rows take radii up to this
constexpr int32_t kMaxSteps = 129;       // distinct byte weights 0..128

// The row functions of one instruction set. Every function works on n bytes
// (channel lanes) from each pointer; the vector ones may read up to n bytes
// and no further.
struct FocusRows {
  Isa isa;
  // The radius from which the default path takes boxes instead of taps
  // with these rows (where they start to win, measured).
 int32_t boxes_from_radius;
  // out[i] = (w[0] * center[i] + sum over k = 1..r of
  //           w[k] * (minus[k - 1][i] + plus[k - 1][i])) / S.
  // Weights 0..128, r <= kMaxTapsRadius, 255 * S < 2^30.
  void (*taps)(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
              const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
  // delta[i] = sum over j < count of c[j] * (plus[j][i] - minus[j][i]), with
  // the c[j] in 0..128 summing to at most 128 (so every sum fits 16 bits).
  // Lanes 3, 7, 11, ... (byte 3 of each pixel) hold one value in every row;
  // the vector rows are fastest with steps of equal c next to each other.
  void (*delta)(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
               int32_t count, size_t n, int16_t *delta);
  // sums[i] += delta[i] (mod 2^32), then out[i] = sums[i] / S; the new sums
  // are at most 255 * S.
  void (*accumulate)(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                    uint8_t *out);
  // out[i] = sums[i] / S, sums[i] <= 255 * S.
  void (*divide)(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
  // mask[i] = |image[i] - blurred[i]| >= threshold ? 128 : 0 (threshold 0..255).
  void (*threshold)(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                   uint8_t *mask);
  // out = the `pixels` pixels of in (4 bytes each) with byte 3 set to 255;
  // nothing of `in` past the last pixel's byte 2 is read.
  void (*opaque)(const uint8_t *in, size_t pixels, uint8_t *out);
  // The unsharp mix of `pixels` pixels (4 bytes each) in place: bytes 0..2 as
  // f_USM says with q 0..640 and mask 0..128. No other byte of `image` is
  // written (not even with the value it held), and nothing past the last
  // pixel's byte 2 is read.
  void (*mix)(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
             size_t pixels);
  // The taps blur's rows with their colour bytes only, 3 to a pixel: out =
  // bytes 0..2 of each of the `pixels` pixels of in (nothing of `in` past
  // the last pixel's byte 2 read, nothing of `out` past 3 x pixels written),
  // and back (out = 4-byte pixels with byte 3 = 255, 3 x pixels bytes of `in`
  // read). Null in the plain table, whose blur keeps 4-byte pixels
  // throughout: the statement of the behaviour, where byte 3 goes through
  // the taps as every other byte does (all 255, it comes out 255).
  void (*pack)(const uint8_t *in, size_t pixels, uint8_t *out);
  void (*expand)(const uint8_t *in, size_t pixels, uint8_t *out);
  // out[i] = sums[i] / S for the 64-bit sums of the widest kernels:
  // sums[i] <= 255 * S, S < 2^40, reciprocal = 1.0 / S.
  void (*wide_divide)(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                      uint8_t *out);
};

// The table of that set if this build has it, else the C table; .isa says
// which one it is. With avx512_vnni (the CPU has AVX-512 VNNI), the AVX-512
// table is the one whose taps take vpdpbusd.
const FocusRows &RowsFor(Isa isa, bool avx512_vnni = false);

// Each set's rows (focus_rows_<set>.cpp), gathered into the tables by
// focus_rows.cpp. The plain rows take every lane through the lane
// functions (focus_rows_lanes.h), the statement of the behaviour.
namespace c {
void TapsRow_C(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
               const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
void DeltaRow_C(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                int32_t count, size_t n, int16_t *delta);
void AccumulateRow_C(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                     uint8_t *out);
void DivideRow_C(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
void ThresholdRow_C(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                    uint8_t *mask);
void OpaqueRow_C(const uint8_t *in, size_t pixels, uint8_t *out);
void MixRow_C(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
              size_t pixels);
void WideDivideRow_C(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                     uint8_t *out);
}  // namespace c

namespace sse2 {
void TapsRow_SSE2(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                  const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
void DeltaRow_SSE2(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                   int32_t count, size_t n, int16_t *delta);
void AccumulateRow_SSE2(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                        uint8_t *out);
void DivideRow_SSE2(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
void ThresholdRow_SSE2(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                       uint8_t *mask);
void OpaqueRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out);
void MixRow_SSE2(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                 size_t pixels);
void PackRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out);
void ExpandRow_SSE2(const uint8_t *in, size_t pixels, uint8_t *out);
void WideDivideRow_SSE2(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                        uint8_t *out);
}  // namespace sse2

namespace avx2 {
void TapsRow_AVX2(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                  const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
void DeltaRow_AVX2(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                   int32_t count, size_t n, int16_t *delta);
void AccumulateRow_AVX2(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                        uint8_t *out);
void DivideRow_AVX2(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
void ThresholdRow_AVX2(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                       uint8_t *mask);
void OpaqueRow_AVX2(const uint8_t *in, size_t pixels, uint8_t *out);
void MixRow_AVX2(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                 size_t pixels);
void PackRow_AVX2(const uint8_t *in, size_t pixels, uint8_t *out);
void ExpandRow_AVX2(const uint8_t *in, size_t pixels, uint8_t *out);
void WideDivideRow_AVX2(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                        uint8_t *out);
}  // namespace avx2

namespace avx512 {
void TapsRow_AVX512(const uint8_t *center, const uint8_t *const *minus, const uint8_t *const *plus,
                    const uint16_t *w, int32_t r, const Divisor &d, size_t n, uint8_t *out);
void DeltaRow_AVX512(const uint8_t *const *plus, const uint8_t *const *minus, const int16_t *c,
                     int32_t count, size_t n, int16_t *delta);
void AccumulateRow_AVX512(uint32_t *sums, const int16_t *delta, const Divisor &d, size_t n,
                          uint8_t *out);
void DivideRow_AVX512(const uint32_t *sums, const Divisor &d, size_t n, uint8_t *out);
void ThresholdRow_AVX512(const uint8_t *image, const uint8_t *blurred, int32_t threshold, size_t n,
                         uint8_t *mask);
void OpaqueRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out);
void MixRow_AVX512(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                   size_t pixels);
void PackRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out);
void ExpandRow_AVX512(const uint8_t *in, size_t pixels, uint8_t *out);
void WideDivideRow_AVX512(const uint64_t *sums, uint64_t S, double reciprocal, size_t n,
                          uint8_t *out);
}  // namespace avx512

// The AVX-512 table's taps where the CPU has AVX-512 VNNI too.
namespace avx512vnni {
void TapsRow_AVX512VNNI(const uint8_t *center, const uint8_t *const *minus,
                        const uint8_t *const *plus, const uint16_t *w, int32_t r,
                        const Divisor &d, size_t n, uint8_t *out);
}  // namespace avx512vnni

}  // namespace pxfocus

#endif
