// Stands in for <immintrin.h> in pxhue_avx512_emulated_test only: the
// AVX-512 intrinsics that pxhue's V512 uses, lane by lane in plain code, so
// that the AVX-512 row's lane logic (masks, shuffles, permutes, halves, the
// byte-masked loads and stores) runs and is compared on a CPU without
// AVX-512. Each is written from the instruction's definition: float and
// double arithmetic is the same IEEE operation, a truncating conversion gives
// 0x80000000 for a NaN or a value out of range, min and max return the second
// operand unless the first compares less (greater), and the masked loads and
// stores touch the bytes of set mask bits only. The real instructions are
// compared on AVX-512 hardware by pxhue_paths_test.
#ifndef PXHUE_TEST_EMULATED_IMMINTRIN_H
#define PXHUE_TEST_EMULATED_IMMINTRIN_H

#include <emmintrin.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Code included after this header that tests these macros at compile time sees the four AVX-512
// feature sets as enabled.
#define __AVX512F__ 1
#define __AVX512DQ__ 1
#define __AVX512BW__ 1
#define __AVX512VL__ 1
// The numbers are those of the real header. All three predicates are ordered, so a NaN in either
// operand makes the comparison false.
#define _CMP_EQ_OQ 0x00
#define _CMP_LT_OQ 0x11
#define _CMP_GT_OQ 0x1e

// Lane 0 is the lowest in memory. The integer vector is held as bytes because the functions below
// view it as 8-bit, 16-bit or 32-bit lanes.
struct __m512 { float f[16]; };
struct __m512d { double d[8]; };
struct __m512i { uint8_t b[64]; };
struct __m256 { float f[8]; };
typedef uint16_t __mmask16;
typedef uint8_t __mmask8;
// One bit for each byte of a 512-bit vector; the two narrower masks have one bit for each float or
// double lane.
typedef uint64_t __mmask64;

namespace pxhue_emulated {
inline bool Bit(uint64_t k, int j) { return ((k >> j) & 1u) != 0; }
// Reads 32-bit lane j from bytes 4j to 4j + 3. Going through memcpy avoids the alignment and
// aliasing rules that a cast of the byte pointer would break.
inline int32_t Get(const __m512i &a, int j) {
  int32_t v;
  memcpy(&v, a.b + 4 * j, 4);
  return v;
}
inline void Put(__m512i &a, int j, int32_t v) { memcpy(a.b + 4 * j, &v, 4); }
// Calls op once for each lane number and collects the results in a new vector, so no lane can see
// another lane's result in place of an operand.
template <typename Op>
inline __m512 Floats(Op op) {
  __m512 r;
  for (int j = 0; j < 16; ++j) r.f[j] = op(j);
  return r;
}
template <typename Op>
inline __m512d Doubles(Op op) {
  __m512d r;
  for (int j = 0; j < 8; ++j) r.d[j] = op(j);
  return r;
}
template <typename Op>
inline __m512i Ints(Op op) {
  __m512i r;
  for (int j = 0; j < 16; ++j) Put(r, j, op(j));
  return r;
}
// Bit j of the mask is set when op(j) is true, so lane 0 is the lowest bit.
template <typename Op>
inline __mmask16 Mask16(Op op) {
  unsigned k = 0;
  for (int j = 0; j < 16; ++j)
    if (op(j)) k |= 1u << j;
  return static_cast<__mmask16>(k);
}
}  // namespace pxhue_emulated

// Each macro is a whole function body, return included. Its expression names the lane as j and
// reads the parameters by reference, which is sound because the lambda finishes before the
// function returns.
#define PXHUE_EMU_F(expr) return pxhue_emulated::Floats([&](int j) { return (expr); })
#define PXHUE_EMU_D(expr) return pxhue_emulated::Doubles([&](int j) { return (expr); })
#define PXHUE_EMU_I(expr) return pxhue_emulated::Ints([&](int j) { return (expr); })

inline __m512 _mm512_set1_ps(float x) { return pxhue_emulated::Floats([&](int) { return x; }); }
inline __m512d _mm512_set1_pd(double x) { return pxhue_emulated::Doubles([&](int) { return x; }); }
inline __m512 _mm512_setzero_ps() { return _mm512_set1_ps(0.0f); }
inline __m512 _mm512_add_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] + b.f[j]); }
inline __m512 _mm512_sub_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] - b.f[j]); }
inline __m512 _mm512_mul_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] * b.f[j]); }
inline __m512 _mm512_div_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] / b.f[j]); }
// Operand order matters for NaN: min(NaN, 5) is 5, but min(5, NaN) is NaN. Swapping a and b, or
// using fminf, would lose this.
inline __m512 _mm512_min_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] < b.f[j] ? a.f[j] : b.f[j]); }
inline __m512 _mm512_max_ps(__m512 a, __m512 b) { PXHUE_EMU_F(a.f[j] > b.f[j] ? a.f[j] : b.f[j]); }
inline __m512d _mm512_add_pd(__m512d a, __m512d b) { PXHUE_EMU_D(a.d[j] + b.d[j]); }
inline __m512d _mm512_sub_pd(__m512d a, __m512d b) { PXHUE_EMU_D(a.d[j] - b.d[j]); }
inline __m512d _mm512_mul_pd(__m512d a, __m512d b) { PXHUE_EMU_D(a.d[j] * b.d[j]); }
inline __m512d _mm512_div_pd(__m512d a, __m512d b) { PXHUE_EMU_D(a.d[j] / b.d[j]); }

inline __mmask16 _mm512_cmp_ps_mask(__m512 a, __m512 b, int predicate) {
  // A predicate that is not modelled stops the test here instead of falling through to the
  // greater-than case and giving a wrong mask.
  if (predicate != _CMP_EQ_OQ && predicate != _CMP_LT_OQ && predicate != _CMP_GT_OQ) abort();
  return pxhue_emulated::Mask16([&](int j) {
    return predicate == _CMP_EQ_OQ ? a.f[j] == b.f[j]
           : predicate == _CMP_LT_OQ ? a.f[j] < b.f[j]
                                     : a.f[j] > b.f[j];
  });
}
inline __mmask16 _kand_mask16(__mmask16 a, __mmask16 b) { return static_cast<__mmask16>(a & b); }
// ~ works on a promoted int, so the cast is what drops the bits above 15: 0x00FF becomes 0xFF00.
inline __mmask16 _knot_mask16(__mmask16 a) { return static_cast<__mmask16>(~a); }
// A shift by 8 brings the bits of lanes 8 to 15 down to 0 to 7, where an eight-lane mask can take
// them.
inline __mmask16 _kshiftri_mask16(__mmask16 a, unsigned n) { return static_cast<__mmask16>(a >> n); }
// A set bit picks b, the last operand, and a clear bit picks a.
inline __m512 _mm512_mask_blend_ps(__mmask16 k, __m512 a, __m512 b) {
  PXHUE_EMU_F(pxhue_emulated::Bit(k, j) ? b.f[j] : a.f[j]);
}
inline __m512 _mm512_maskz_mov_ps(__mmask16 k, __m512 a) {
  PXHUE_EMU_F(pxhue_emulated::Bit(k, j) ? a.f[j] : 0.0f);
}
// Only eight mask bits arrive: a 16-bit mask passed here loses its upper half, so the upper lanes
// need a shift first.
inline __m512d _mm512_mask_blend_pd(__mmask8 k, __m512d a, __m512d b) {
  PXHUE_EMU_D(pxhue_emulated::Bit(k, j) ? b.d[j] : a.d[j]);
}

inline __m256 _mm512_castps512_ps256(__m512 a) {
  __m256 r;
  memcpy(r.f, a.f, 32);
  return r;
}
// half is 0 for lanes 0 to 7 and 1 for lanes 8 to 15. It is not masked, so a larger value would
// read past the array.
inline __m256 _mm512_extractf32x8_ps(__m512 a, int half) {
  __m256 r;
  memcpy(r.f, a.f + 8 * half, 32);
  return r;
}
// The upper lanes are undefined: a value no row may rely on.
inline __m512 _mm512_castps256_ps512(__m256 a) {
  __m512 r;
  memcpy(r.f, a.f, 32);
  for (int j = 8; j < 16; ++j) r.f[j] = -12345.0f;
  return r;
}
// a is a by-value copy, so the caller's vector keeps its lanes; the half not named passes through.
inline __m512 _mm512_insertf32x8(__m512 a, __m256 b, int half) {
  memcpy(a.f + 8 * half, b.f, 32);
  return a;
}
// Widening is exact, so in a trip to double and back only the arithmetic and the narrowing can
// round.
inline __m512d _mm512_cvtps_pd(__m256 a) { PXHUE_EMU_D(static_cast<double>(a.f[j])); }
inline __m256 _mm512_cvtpd_ps(__m512d a) {
  __m256 r;
  for (int j = 0; j < 8; ++j) r.f[j] = static_cast<float>(a.d[j]);
  return r;
}

inline __m512i _mm512_set1_epi32(int x) { return pxhue_emulated::Ints([&](int) { return x; }); }
inline __m512i _mm512_setzero_si512() { return _mm512_set1_epi32(0); }
inline __m512i _mm512_setr_epi32(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7,
                                 int a8, int a9, int a10, int a11, int a12, int a13, int a14,
                                 int a15) {
  const int v[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  PXHUE_EMU_I(v[j]);
}
// The range test comes before the cast because C++ leaves an out-of-range conversion undefined,
// and its negated form also catches NaN. -2147483648 is in range and 2147483648 is not; -1.7 gives
// -1.
inline __m512i _mm512_cvttps_epi32(__m512 a) {
  PXHUE_EMU_I(!(a.f[j] >= -2147483648.0f && a.f[j] < 2147483648.0f)
                  ? INT32_MIN
                  : static_cast<int32_t>(a.f[j]));
}
// Integers beyond 2^24 may not fit a float exactly: 16777217 becomes 16777216 under the default
// rounding.
inline __m512 _mm512_cvtepi32_ps(__m512i a) {
  PXHUE_EMU_F(static_cast<float>(pxhue_emulated::Get(a, j)));
}
inline __m512i _mm512_max_epi32(__m512i a, __m512i b) {
  PXHUE_EMU_I(pxhue_emulated::Get(a, j) > pxhue_emulated::Get(b, j) ? pxhue_emulated::Get(a, j)
                                                                    : pxhue_emulated::Get(b, j));
}
// Keeps the upper 16 bits of each unsigned product: 65535 * 65535 gives 65534. The operands are
// widened to uint32_t because uint16_t promotes to int, which that product would overflow.
inline __m512i _mm512_mulhi_epu16(__m512i a, __m512i b) {
  __m512i r;
  for (int j = 0; j < 32; ++j) {
    uint16_t x, y;
    memcpy(&x, a.b + 2 * j, 2);
    memcpy(&y, b.b + 2 * j, 2);
    const auto z = static_cast<uint16_t>((uint32_t{x} * uint32_t{y}) >> 16);
    memcpy(r.b + 2 * j, &z, 2);
  }
  return r;
}
// A bit is set when the two lanes share at least one set bit: 6 and 4 set it, 4 and 3 do not.
inline __mmask16 _mm512_test_epi32_mask(__m512i a, __m512i b) {
  return pxhue_emulated::Mask16(
      [&](int j) { return (pxhue_emulated::Get(a, j) & pxhue_emulated::Get(b, j)) != 0; });
}
// Copies the bits without converting the number: 0x3F800000 becomes 1.0f, whereas
// _mm512_cvtepi32_ps converts by value.
inline __m512 _mm512_castsi512_ps(__m512i a) {
  __m512 r;
  memcpy(r.f, a.b, 64);
  return r;
}
inline __m512i _mm512_castps_si512(__m512 a) {
  __m512i r;
  memcpy(r.b, a.f, 64);
  return r;
}
inline __m512i _mm512_or_si512(__m512i a, __m512i b) {
  for (int j = 0; j < 64; ++j) a.b[j] = static_cast<uint8_t>(a.b[j] | b.b[j]);
  return a;
}
// Each byte wraps on its own with no carry into the next: 250 + 10 gives 4.
inline __m512i _mm512_add_epi8(__m512i a, __m512i b) {
  for (int j = 0; j < 64; ++j) a.b[j] = static_cast<uint8_t>(a.b[j] + b.b[j]);
  return a;
}
// The shift is done unsigned so that bits leaving the top are simply dropped, even for a negative
// lane. n must be below 32, the limit of a C++ shift.
inline __m512i _mm512_slli_epi32(__m512i a, unsigned n) {
  PXHUE_EMU_I(static_cast<int32_t>(static_cast<uint32_t>(pxhue_emulated::Get(a, j)) << n));
}
// Within each 128-bit part: a set top bit gives 0, else the byte its low
// four bits index.
inline __m512i _mm512_shuffle_epi8(__m512i a, __m512i index) {
  __m512i r;
  for (int j = 0; j < 64; ++j) {
    const uint8_t i = index.b[j];
    // j & ~15 is the start of the 16-byte part that holds j, so a byte never crosses parts: j = 20
    // with index 3 takes byte 19. Index bits 4 to 6 are ignored.
    r.b[j] = (i & 0x80) != 0 ? 0 : a.b[(j & ~15) + (i & 15)];
  }
  return r;
}
// Repeating one 16-byte table in all four parts lets the shuffle above apply the same pattern to
// each part.
inline __m512i _mm512_broadcast_i32x4(__m128i a) {
  __m512i r;
  for (int j = 0; j < 4; ++j) memcpy(r.b + 16 * j, &a, 16);
  return r;
}
inline __m512i _mm512_mask_blend_epi32(__mmask16 k, __m512i a, __m512i b) {
  PXHUE_EMU_I(pxhue_emulated::Bit(k, j) ? pxhue_emulated::Get(b, j) : pxhue_emulated::Get(a, j));
}
// The index is the first operand. Unlike the byte shuffle it can reach any lane of a, and only its
// low four bits count, so 17 picks lane 1.
inline __m512i _mm512_permutexvar_epi32(__m512i index, __m512i a) {
  PXHUE_EMU_I(pxhue_emulated::Get(a, pxhue_emulated::Get(index, j) & 15));
}
inline __m512 _mm512_loadu_ps(const float *p) {
  __m512 r;
  memcpy(r.f, p, 64);
  return r;
}
inline void _mm512_storeu_ps(float *p, __m512 a) { memcpy(p, a.f, 64); }
// Bytes with a clear bit are never read and become 0, so they may lie in memory without access.
// volatile keeps the compiler from merging the reads into a wider one that would touch them.
inline __m512i _mm512_maskz_loadu_epi8(__mmask64 k, const void *p) {
  __m512i r;
  for (int j = 0; j < 64; ++j)
    r.b[j] = pxhue_emulated::Bit(k, j) ? static_cast<const volatile uint8_t *>(p)[j] : 0;
  return r;
}
// Bytes with a clear bit are not even rewritten with their old value, which would fault on a
// read-only page. A mask of 0x7777 writes bytes 0 to 2 of four 4-byte pixels and skips byte 3 of
// each.
inline void _mm512_mask_storeu_epi8(void *p, __mmask64 k, __m512i a) {
  for (int j = 0; j < 64; ++j)
    if (pxhue_emulated::Bit(k, j)) static_cast<volatile uint8_t *>(p)[j] = a.b[j];
}

#undef PXHUE_EMU_F
#undef PXHUE_EMU_D
#undef PXHUE_EMU_I

#endif
