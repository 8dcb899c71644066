// The vector operations pxfocus's rows are written in: one type per
// instruction set, Sse2Ops (16 byte lanes per vector), Avx2Ops (32) and
// Avx512Ops (64), each with the same members, so that the rows of
// focus_rows_simd.h are written once. Unpacks and packs work within 128-bit
// lanes at every width; where a row needs its lanes back in order, the type
// says how (PackInOrder, InterleavePixels).
//
// The few places where a set needs its own form are members here, not rows:
// AVX-512 takes its tails and keeps off byte 3 with byte-masked loads and
// stores (kMasked), where the narrower sets go lane by lane.
//
// Included only by the instruction-set files. Each type exists only where
// its file's flags allow it, and everything here has internal linkage, so
// that no copy built with one set's flags can stand in for another file's.
#ifndef PXFOCUS_FOCUS_SIMD_H
#define PXFOCUS_FOCUS_SIMD_H

// GCC 12's AVX-512 headers start many intrinsics from a self-initialised
// "undefined" register, which -Wmaybe-uninitialized reports at the header's
// lines once inlined; the pragma covers those lines only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <stddef.h>
#include <stdint.h>

#include "focus_rows_lanes.h"

namespace pxfocus {
namespace {

#if defined(__SSE2__)
// Register hints for vectors in xmm or ymm registers, taken by Sse2Ops and
// Avx2Ops. The vector type is deduced from the call: named as a template
// argument, its attributes would be dropped (with a warning).
struct XmmRegisterHints {
  // A value the compiler must hold in a register: a row loaded once for
  // two sums is then not loaded again as the second sum's memory operand.
  template <typename I>
  static I Pin(I v) {
    __asm__("" : "+x"(v));
    return v;
  }
  // On i686 the sums a and b of one vector are done before any load from
  // p or m after them: the delta row's vectors are then loaded and summed
  // one after another, not all loaded first, which would want more than
  // its 8 registers. (Elsewhere nothing.)
#if defined(__x86_64__)
  template <typename I>
  static void Settle(I &, I &, const uint8_t *&, const uint8_t *&) {}
#else
  template <typename I>
  static void Settle(I &a, I &b, const uint8_t *&p, const uint8_t *&m) {
    __asm__("" : "+x"(a), "+x"(b), "+r"(p), "+r"(m));
  }
#endif
};

struct Sse2Ops : XmmRegisterHints {
  using I = __m128i;
  using F = __m128;
  // No byte masks: tails go through the lane functions, and the pixel rows
  // stop short of the last pixel, which the plain code takes.
  static constexpr bool kMasked = false;
  using Mask = int32_t;  // unused
  static constexpr size_t kLanes = 16;
  // No multiply-add of four byte products (Avx512VnniOps has one).
  static constexpr bool kDotBytes = false;
  // Vectors of lanes the delta row sums at once, each in two registers,
  // and the vectors at once of the steps of a weight other than 1, whose
  // sums take two more (x86-64 has 16 vector registers, i686 8: there the
  // three vectors' six sums and the two rows being loaded fill them, see
  // Settle).
#if defined(__x86_64__)
  static constexpr size_t kDeltaVectors = 3;
  static constexpr size_t kDeltaRunVectors = kDeltaVectors;
#else
  static constexpr size_t kDeltaVectors = 3;
  static constexpr size_t kDeltaRunVectors = 1;
#endif

  static I Load(const void *p) { return _mm_loadu_si128(static_cast<const I *>(p)); }
  static void Store(void *p, I v) { _mm_storeu_si128(static_cast<I *>(p), v); }
  static I Zero() { return _mm_setzero_si128(); }
  static I Set8(int32_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  static I Set32(int32_t v) { return _mm_set1_epi32(v); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I SubsU8(I a, I b) { return _mm_subs_epu8(a, b); }
  static I Add8(I a, I b) { return _mm_add_epi8(a, b); }
  static I Sub8(I a, I b) { return _mm_sub_epi8(a, b); }
  static I Add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I Add32(I a, I b) { return _mm_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm_sub_epi32(a, b); }
  static I Mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
  static I Mulhi16(I a, I b) { return _mm_mulhi_epi16(a, b); }
  static I MulhiU16(I a, I b) { return _mm_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm_madd_epi16(a, b); }
  static I MulU32(I a, I b) { return _mm_mul_epu32(a, b); }
  template <int S> static I Slli16(I a) { return _mm_slli_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm_srli_epi16(a, S); }
  template <int S> static I Slli32(I a) { return _mm_slli_epi32(a, S); }
  template <int S> static I Srli32(I a) { return _mm_srli_epi32(a, S); }
  template <int S> static I Srai32(I a) { return _mm_srai_epi32(a, S); }
  template <int S> static I Slli64(I a) { return _mm_slli_epi64(a, S); }
  template <int S> static I Srli64(I a) { return _mm_srli_epi64(a, S); }
  static I Srl64(I a, __m128i count) { return _mm_srl_epi64(a, count); }
  static I UnpackLo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm_packs_epi32(a, b); }
  static I PackUS16(I a, I b) { return _mm_packus_epi16(a, b); }
  static F SetF(float v) { return _mm_set1_ps(v); }
  static F ToF(I a) { return _mm_cvtepi32_ps(a); }
  static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
  static I TruncF(F a) { return _mm_cvttps_epi32(a); }

  // `marked` in the bytes where diff >= t, else 0: where max(diff, t) is
  // diff.
  static I MarkAtLeast(I diff, I t, I marked) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(diff, t), diff), marked);
  }

  // Four vectors of 32-bit quotients (lanes 0-3, 4-7, 8-11, 12-15) as 16
  // bytes.
  static I PackInOrder(I q0, I q1, I q2, I q3) {
    return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
  }

  // The 16 steps from p sign-extended to 32 bits, four to a vector.
  static void LoadSteps(const int16_t *p, I steps[4]) {
    for (size_t h = 0; h < 2; ++h) {
      const I v = Load(p + 8 * h);
      steps[2 * h] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
      steps[2 * h + 1] = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    }
  }

  // Pixels 0-1 and 2-3 of the 32-bit pairs (a[p], b[p]) of pixels p.
  static void InterleavePixels(I a, I b, I &first, I &second) {
    first = _mm_unpacklo_epi32(a, b);
    second = _mm_unpackhi_epi32(a, b);
  }

  // The colour bytes (0..2) of the 4 pixels of v side by side in bytes
  // 0..11, bytes 12..15 zero: each 64-bit half's two pixels to its bytes
  // 0..5, then the upper half's six bytes moved down to bytes 6..11.
  static I PackColours(I v) {
    const I first = _mm_and_si128(v, _mm_set1_epi64x(0x0000000000FFFFFFll));
    const I second = _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x0000FFFFFF000000ll));
    const I halves = _mm_or_si128(first, second);
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
  }
  // The reverse: bytes 0..11 as the colour bytes of 4 pixels, byte 3 of
  // each 0 (bytes 12..15 of v are not looked at).
  static I ExpandColours(I v) {
    const I halves = _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 6), 8));
    const I first = _mm_and_si128(halves, _mm_set1_epi64x(0x0000000000FFFFFFll));
    const I second =
        _mm_and_si128(_mm_slli_epi64(halves, 8), _mm_set1_epi64x(0x00FFFFFF00000000ll));
    return _mm_or_si128(first, second);
  }

  // The quotients of the 64-bit sums in doubles, kLanes / 8 to a vector.
  // Sums below 2^52 as doubles: their bits under the exponent of 2^52,
  // less 2^52.
  using D = __m128d;
  static D SetD(double v) { return _mm_set1_pd(v); }
  static D SubD(D a, D b) { return _mm_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
  static D LoadU64AsD(const uint64_t *p) {
    const I bits = _mm_or_si128(Load(p), _mm_set1_epi64x(0x4330000000000000ll));
    return _mm_sub_pd(_mm_castsi128_pd(bits), _mm_set1_pd(4503599627370496.0));
  }
  // Toward zero, for |a| < 2^31.
  static D TruncD(D a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
  // q - 1 where rem < 0, q + 1 where rem >= s.
  static D FixQuotient(D q, D rem, D s) {
    const D one = _mm_set1_pd(1.0);
    q = _mm_sub_pd(q, _mm_and_pd(_mm_cmplt_pd(rem, _mm_setzero_pd()), one));
    return _mm_add_pd(q, _mm_and_pd(_mm_cmpge_pd(rem, s), one));
  }
  // The whole numbers of a, then of b (|a|, |b| < 2^31), as 32-bit lanes.
  static I QuotientsOf(D a, D b) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
  }

  // Bytes 0..2 of each of the 4 pixels of v to p, byte 3 left alone.
  static void PutColours(uint8_t *p, I v) {
    for (size_t k = 0; k < 4; ++k) {
      StorePixelColours(static_cast<uint32_t>(_mm_cvtsi128_si32(v)), p + 4 * k);
      v = _mm_srli_si128(v, 4);
    }
  }
};
#endif

#if defined(__AVX2__)
struct Avx2Ops : XmmRegisterHints {
  using I = __m256i;
  using F = __m256;
  static constexpr bool kMasked = false;  // as Sse2Ops
  using Mask = int32_t;                   // unused
  static constexpr size_t kLanes = 32;
  static constexpr bool kDotBytes = false;  // as Sse2Ops
  // As Sse2Ops (on i686 two vectors at once: measured faster than three
  // with these wider rows).
#if defined(__x86_64__)
  static constexpr size_t kDeltaVectors = 3;
  static constexpr size_t kDeltaRunVectors = kDeltaVectors;
#else
  static constexpr size_t kDeltaVectors = 2;
  static constexpr size_t kDeltaRunVectors = 1;
#endif

  static I Load(const void *p) { return _mm256_loadu_si256(static_cast<const I *>(p)); }
  static void Store(void *p, I v) { _mm256_storeu_si256(static_cast<I *>(p), v); }
  static I Zero() { return _mm256_setzero_si256(); }
  static I Set8(int32_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  static I Set32(int32_t v) { return _mm256_set1_epi32(v); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I SubsU8(I a, I b) { return _mm256_subs_epu8(a, b); }
  static I Add8(I a, I b) { return _mm256_add_epi8(a, b); }
  static I Sub8(I a, I b) { return _mm256_sub_epi8(a, b); }
  static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I Add32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I Mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  static I Mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
  static I MulhiU16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I MulU32(I a, I b) { return _mm256_mul_epu32(a, b); }
  template <int S> static I Slli16(I a) { return _mm256_slli_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm256_srli_epi16(a, S); }
  template <int S> static I Slli32(I a) { return _mm256_slli_epi32(a, S); }
  template <int S> static I Srli32(I a) { return _mm256_srli_epi32(a, S); }
  template <int S> static I Srai32(I a) { return _mm256_srai_epi32(a, S); }
  template <int S> static I Slli64(I a) { return _mm256_slli_epi64(a, S); }
  template <int S> static I Srli64(I a) { return _mm256_srli_epi64(a, S); }
  static I Srl64(I a, __m128i count) { return _mm256_srl_epi64(a, count); }
  static I UnpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I PackUS16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static F SetF(float v) { return _mm256_set1_ps(v); }
  static F ToF(I a) { return _mm256_cvtepi32_ps(a); }
  static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
  static I TruncF(F a) { return _mm256_cvttps_epi32(a); }

  static I MarkAtLeast(I diff, I t, I marked) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(diff, t), diff), marked);
  }

  // Quotients of lanes 0-7, 8-15, 16-23, 24-31 to 32 bytes in order.
  static I PackInOrder(I q0, I q1, I q2, I q3) {
    // packs works within halves: give it (0-3, 8-11) and (4-7, 12-15).
    const I a = _mm256_packs_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                                   _mm256_permute2x128_si256(q0, q1, 0x31));
    const I b = _mm256_packs_epi32(_mm256_permute2x128_si256(q2, q3, 0x20),
                                   _mm256_permute2x128_si256(q2, q3, 0x31));
    // a and b: lanes 0-15 and 16-31 in order as 16 bits.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
  }

  static void LoadSteps(const int16_t *p, I steps[4]) {
    for (size_t g = 0; g < 4; ++g)
      steps[g] =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8 * g)));
  }

  // Pixels 0-3 and 4-7 of the 32-bit pairs (a[p], b[p]) of pixels p: the
  // in-half unpacks give pixels 0-1, 4-5 and 2-3, 6-7.
  static void InterleavePixels(I a, I b, I &first, I &second) {
    const I lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
    first = _mm256_permute2x128_si256(lo, hi, 0x20);
    second = _mm256_permute2x128_si256(lo, hi, 0x31);
  }

  // The colour bytes of the 8 pixels of v side by side in bytes 0..23:
  // packed within each half, then the halves' twelve bytes put together.
  static I PackColours(I v) {
    const I in_half = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, in_half),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  }
  // The reverse: bytes 0..23 as the colour bytes of 8 pixels, byte 3 of each
  // 0.
  static I ExpandColours(I v) {
    const I halves = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
    const I spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                      0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(halves, spread);
  }

  // As Sse2Ops.
  using D = __m256d;
  static D SetD(double v) { return _mm256_set1_pd(v); }
  static D SubD(D a, D b) { return _mm256_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
  static D LoadU64AsD(const uint64_t *p) {
    const I bits = _mm256_or_si256(Load(p), _mm256_set1_epi64x(0x4330000000000000ll));
    return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_set1_pd(4503599627370496.0));
  }
  static D TruncD(D a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static D FixQuotient(D q, D rem, D s) {
    const D one = _mm256_set1_pd(1.0);
    q = _mm256_sub_pd(
        q, _mm256_and_pd(_mm256_cmp_pd(rem, _mm256_setzero_pd(), _CMP_LT_OQ), one));
    return _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(rem, s, _CMP_GE_OQ), one));
  }
  static I QuotientsOf(D a, D b) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(b), _mm256_cvttpd_epi32(a));
  }

  // Bytes 0..2 of each of the 8 pixels of v to p, byte 3 left alone.
  static void PutColours(uint8_t *p, I v) {
    for (size_t h = 0; h < 2; ++h) {
      __m128i w = h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
      for (size_t k = 0; k < 4; ++k) {
        StorePixelColours(static_cast<uint32_t>(_mm_cvtsi128_si32(w)), p + 16 * h + 4 * k);
        w = _mm_srli_si128(w, 4);
      }
    }
  }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
// Byte-masked loads and stores take the rows' tails (a masked-off byte is
// neither read nor written, nor can it fault), and a store masked to bytes
// 0..2 keeps f_USM's mix off byte 3 of every pixel. The rows load whole
// vectors with plain loads wherever they may: a load masked with holes
// (kColourBytes) is several times slower than a plain one on Zen 4. The masks are built by shifts of 64-bit values, which
// i686 has as well (it lacks the 64-bit bit-manipulation instructions).
struct Avx512Ops {
  using I = __m512i;
  using F = __m512;
  static constexpr bool kMasked = true;
  using Mask = __mmask64;
  static constexpr size_t kLanes = 64;
  static constexpr bool kDotBytes = false;  // Avx512VnniOps: with VNNI
  // As Sse2Ops (x86-64 has 32 vector registers, i686 8). Three vectors on
  // x86-64 too: four, with the lines of some 200 rows a group, measured
  // slower at radius 1000 (424 against 382 ms at 24 MP) and no faster below.
#if defined(__x86_64__)
  static constexpr size_t kDeltaVectors = 3;
  static constexpr size_t kDeltaRunVectors = kDeltaVectors;
#else
  static constexpr size_t kDeltaVectors = 3;
  static constexpr size_t kDeltaRunVectors = 1;
#endif
  // Bytes 0..2 of each of the 16 pixels of a vector.
  static constexpr Mask kColourBytes = 0x7777777777777777ull;

  // Lanes 0..n-1 of a vector (n < 64 where it matters).
  static Mask FirstLanes(size_t n) { return n >= kLanes ? ~Mask{0} : (Mask{1} << n) - 1; }
  static I MaskedLoad(Mask k, const void *p) { return _mm512_maskz_loadu_epi8(k, p); }
  static void MaskedStore(void *p, Mask k, I v) { _mm512_mask_storeu_epi8(p, k, v); }

  static I Load(const void *p) { return _mm512_loadu_si512(p); }
  static void Store(void *p, I v) { _mm512_storeu_si512(p, v); }
  // A value the compiler must hold in a register: a row loaded once for
  // two sums is then not loaded again as the second sum's memory operand.
  // (The intrinsics model of the tests keeps its vectors in memory.)
#if defined(PX_TESTS_AVX512_EMU_H)
  static I Pin(I v) { return v; }
  static void Settle(I &, I &, const uint8_t *&, const uint8_t *&) {}
#else
  static I Pin(I v) {
    __asm__("" : "+v"(v));
    return v;
  }
  // On i686 the sums a and b of one vector are done before any load from
  // p or m after them: the delta row's vectors are then loaded and summed
  // one after another, not all loaded first, which would want more than
  // its 8 registers. (Elsewhere nothing.)
#if defined(__x86_64__)
  static void Settle(I &, I &, const uint8_t *&, const uint8_t *&) {}
#else
  static void Settle(I &a, I &b, const uint8_t *&p, const uint8_t *&m) {
    __asm__("" : "+v"(a), "+v"(b), "+r"(p), "+r"(m));
  }
#endif
#endif
  static I Zero() { return _mm512_setzero_si512(); }
  static I Set8(int32_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
  static I Set32(int32_t v) { return _mm512_set1_epi32(v); }
  static I Or(I a, I b) { return _mm512_or_si512(a, b); }
  static I And(I a, I b) { return _mm512_and_si512(a, b); }
  static I SubsU8(I a, I b) { return _mm512_subs_epu8(a, b); }
  static I Add8(I a, I b) { return _mm512_add_epi8(a, b); }
  static I Sub8(I a, I b) { return _mm512_sub_epi8(a, b); }
  static I Add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I Add32(I a, I b) { return _mm512_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm512_sub_epi32(a, b); }
  static I Mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  static I Mulhi16(I a, I b) { return _mm512_mulhi_epi16(a, b); }
  static I MulhiU16(I a, I b) { return _mm512_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm512_madd_epi16(a, b); }
  static I MulU32(I a, I b) { return _mm512_mul_epu32(a, b); }
  template <int S> static I Slli16(I a) { return _mm512_slli_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm512_srli_epi16(a, S); }
  template <int S> static I Slli32(I a) { return _mm512_slli_epi32(a, S); }
  template <int S> static I Srli32(I a) { return _mm512_srli_epi32(a, S); }
  template <int S> static I Srai32(I a) { return _mm512_srai_epi32(a, S); }
  template <int S> static I Slli64(I a) { return _mm512_slli_epi64(a, S); }
  template <int S> static I Srli64(I a) { return _mm512_srli_epi64(a, S); }
  static I Srl64(I a, __m128i count) { return _mm512_srl_epi64(a, count); }
  static I UnpackLo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm512_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm512_unpackhi_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm512_packs_epi32(a, b); }
  static I PackUS16(I a, I b) { return _mm512_packus_epi16(a, b); }
  static F SetF(float v) { return _mm512_set1_ps(v); }
  static F ToF(I a) { return _mm512_cvtepi32_ps(a); }
  static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
  static I TruncF(F a) { return _mm512_cvttps_epi32(a); }

  static I MarkAtLeast(I diff, I t, I marked) {
    return _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(diff, t), marked);
  }

  // The colour bytes of the 16 pixels of v side by side in bytes 0..47:
  // packed within each quarter, then the quarters' twelve bytes put
  // together by one permutation of 32-bit elements.
  static I PackColours(I v) {
    const I in_quarter = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    return _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15),
        _mm512_shuffle_epi8(v, in_quarter));
  }
  // The reverse: bytes 0..47 as the colour bytes of 16 pixels, byte 3 of
  // each 0.
  static I ExpandColours(I v) {
    const I quarters = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12), v);
    const I spread = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return _mm512_shuffle_epi8(quarters, spread);
  }

  // Quotients of lanes 0-15, 16-31, 32-47, 48-63 to 64 bytes in order: the
  // in-quarter packs leave quarter k holding lanes 4k..4k+3 of q0, q1, q2 and
  // q3; one permutation of 32-bit elements gathers them.
  static I PackInOrder(I q0, I q1, I q2, I q3) {
    const I packed = _mm512_packus_epi16(_mm512_packs_epi32(q0, q1), _mm512_packs_epi32(q2, q3));
    const I order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_permutexvar_epi32(order, packed);
  }

  static void LoadSteps(const int16_t *p, I steps[4]) {
    for (size_t g = 0; g < 4; ++g)
      steps[g] = _mm512_cvtepi16_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16 * g)));
  }

  // Bytes 0..2 of each of the 16 pixels of v to p, byte 3 left alone: one
  // store masked by kColourBytes.
  static void PutColours(uint8_t *p, I v) { MaskedStore(p, kColourBytes, v); }

  // Pixels 0-7 and 8-15 of the 32-bit pairs (a[p], b[p]) of pixels p: one
  // two-source permutation of 32-bit elements each.
  static void InterleavePixels(I a, I b, I &first, I &second) {
    const I low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const I high =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    first = _mm512_permutex2var_epi32(a, low, b);
    second = _mm512_permutex2var_epi32(a, high, b);
  }

  // As Sse2Ops, with the conversion of DQ. The quotients are whole numbers
  // below 256, exact as floats: the halves go through single precision.
  using D = __m512d;
  static D SetD(double v) { return _mm512_set1_pd(v); }
  static D SubD(D a, D b) { return _mm512_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm512_mul_pd(a, b); }
  static D LoadU64AsD(const uint64_t *p) { return _mm512_cvtepu64_pd(Load(p)); }
  static D TruncD(D a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static D FixQuotient(D q, D rem, D s) {
    const D one = _mm512_set1_pd(1.0);
    q = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(rem, _mm512_set1_pd(0.0), _CMP_LT_OQ), q,
                             _mm512_sub_pd(q, one));
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(rem, s, _CMP_GE_OQ), q,
                                _mm512_add_pd(q, one));
  }
  static I QuotientsOf(D a, D b) {
    const __m512 both =
        _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(a)), _mm512_cvtpd_ps(b), 1);
    return _mm512_cvttps_epi32(both);
  }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
// Avx512Ops and VNNI's vpdpbusd, for the taps (focus_rows_avx512vnni.cpp
// only, reached only where the CPU has AVX-512 VNNI as well).
struct Avx512VnniOps : Avx512Ops {
  static constexpr bool kDotBytes = true;

  // acc + the four products of the unsigned bytes of u and the signed bytes
  // of s in each 32-bit lane (no saturation).
  static I DotBytes(I acc, I u, I s) { return _mm512_dpbusd_epi32(acc, u, s); }

  // Bytes 0-3, 4-7, 8-11 and 12-15 of each 128-bit quarter of v
  // zero-extended to 32 bits, one byte shuffle each.
  static void Widen32(I v, I out[4]) {
    for (int g = 0; g < 4; ++g) {
      const auto b = static_cast<char>(4 * g);
      const __m128i spread = _mm_setr_epi8(b, -1, -1, -1, static_cast<char>(b + 1), -1, -1, -1,
                                           static_cast<char>(b + 2), -1, -1, -1,
                                           static_cast<char>(b + 3), -1, -1, -1);
      out[g] = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(spread));
    }
  }
};
#endif

}  // namespace
}  // namespace pxfocus

#endif
