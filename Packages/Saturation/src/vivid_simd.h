// The vector operations of pxvivid's AVX2 and AVX-512 rows, one type per set
// with the same members: the arithmetic of vivid_rows_simd.h (all of it
// within 128-bit lanes), which pixels a step keeps, the colour-byte store
// and the end of a row. The SSE2 row is written by hand: without pshufb it
// takes pixels apart into planes in another order, and it also ends the
// AVX2 row.
//
// Included only by the instruction-set files. Everything here has internal
// linkage, so that no copy built with one set's flags can stand in for
// another file's.
#ifndef PXVIVID_VIVID_SIMD_H
#define PXVIVID_VIVID_SIMD_H

#include <immintrin.h>
#include <stddef.h>
#include <string.h>

#include "vivid_rows.h"

namespace pxvivid {
namespace {

// Bytes 0..2 of the pixel at px from the low three bytes of `bgra`: a 16-bit
// store and an 8-bit one, so that byte 3 is never written (not even with
// the value it had).
inline void PutColour(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
  px[2] = static_cast<uint8_t>(bgra >> 16);
}

// Bytes 0 and 1 of the pixel at px from the low two bytes of `bgra`: one
// 16-bit store (byte 2 is stored apart).
inline void PutWord(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
}

#if defined(__AVX2__)
// 8 pixels per vector. Each pixel's colour bytes are two stores
// (PutPixels4), of 16 and 8 bits: far cheaper than byte-masked stores, which AVX2 has only as
// maskmovdqu, and every wider store would cover byte 3.
struct Avx2Ops {
  using I = __m256i;
  using F = __m256;
  static constexpr int32_t kPixels = 8;
  // With sixteen vector registers (x86-64) a block keeps its pixels' planes
  // for its second half; with eight (32-bit x86) loading them again costs
  // less than the spills of keeping them.
#if defined(__x86_64__)
  static constexpr bool kKeepPlanes = true;
#else
  static constexpr bool kKeepPlanes = false;
#endif
  // The steps end before the one that holds the row's last pixel; the 1 to
  // 16 pixels left go to the SSE2 row, which reads nothing after that
  // pixel's byte 2.
  static constexpr bool kMaskedEnd = false;

  static I Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const I *>(p)); }
  static I Zero() { return _mm256_setzero_si256(); }
  static I Set16(int32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static F SetF(float v) { return _mm256_set1_ps(v); }
  static I Lanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }
  static I Shuffle8(I a, I index) { return _mm256_shuffle_epi8(a, index); }
  static I SwapHalves64(I a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)); }
  static I UnpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I UnpackLo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
  static I UnpackHi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
  static I UnpackLo64(I a, I b) { return _mm256_unpacklo_epi64(a, b); }
  static I UnpackHi64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }
  static I MaxU8(I a, I b) { return _mm256_max_epu8(a, b); }
  static I MinU8(I a, I b) { return _mm256_min_epu8(a, b); }
  static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I Max16(I a, I b) { return _mm256_max_epi16(a, b); }
  static I Min16(I a, I b) { return _mm256_min_epi16(a, b); }
  static I MulHi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
  template <int S> static I Slli16(I a) { return _mm256_slli_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm256_srli_epi16(a, S); }
  static I PackS32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I PackUS16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static F ToF(I a) { return _mm256_cvtepi32_ps(a); }
  static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
  static F MaxF(F a, F b) { return _mm256_max_ps(a, b); }
  static F TruncToWholeF(F a) {
    return _mm256_round_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static I TruncF(F a) { return _mm256_cvttps_epi32(a); }

  // The pixels a step keeps: one bit per pixel in pixel order.
  using Keep = uint32_t;
  static Keep NonZero(I words) {
    const I zero = _mm256_setzero_si256();
    return ~WordMask(_mm256_cmpeq_epi16(words, zero)) & 0xFFFFu;
  }
  static Keep NotEqual(I a, I b) { return ~WordMask(_mm256_cmpeq_epi16(a, b)) & 0xFFFFu; }
  // Byte 3 of the new pixels, never stored: R again, for the pack.
  static I ByteThree(I R, Keep) { return R; }

  // One bit per pixel, in pixel order, from words of all ones or zero in the
  // planes' order (per lane, four pixels of the first vector then four of
  // the second).
  static uint32_t WordMask(I words) {
    const auto m = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_packs_epi16(words, _mm256_setzero_si256())));
    // Bits 0..7: pixels 0-3 then 8-11; bits 16..23: pixels 4-7 then 12-15.
    return (m & 0xFu) | (m >> 12 & 0xF0u) | (m << 4 & 0xF00u) | (m >> 8 & 0xF000u);
  }

  // Every step of this set lies inside the row.
  struct Ends {};
  static Ends Whole() { return Ends{}; }

  // The colour bytes of the 4 pixels of v to p. On x86-64 bytes 0..1 of
  // each pixel are a 16-bit store from a general register and byte 2 a
  // vpextrb straight to memory: two stores a pixel either way, but the work
  // around them is shared between the general and the vector units, and in
  // a row bound by its stores that is about a seventh faster than both
  // stores through general registers (the shifts they need go). 32-bit x86
  // extracts each pixel to a general register and shifts: there the vpextrb
  // form measures a few percent slower.
  static void PutPixels4(uint8_t *p, __m128i v) {
#if defined(__x86_64__)
    const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const auto hi = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
    PutWord(p, static_cast<uint32_t>(lo));
    PutWord(p + 4, static_cast<uint32_t>(lo >> 32));
    PutWord(p + 8, static_cast<uint32_t>(hi));
    PutWord(p + 12, static_cast<uint32_t>(hi >> 32));
    p[2] = static_cast<uint8_t>(_mm_extract_epi8(v, 2));
    p[6] = static_cast<uint8_t>(_mm_extract_epi8(v, 6));
    p[10] = static_cast<uint8_t>(_mm_extract_epi8(v, 10));
    p[14] = static_cast<uint8_t>(_mm_extract_epi8(v, 14));
#else
    PutColour(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    PutColour(p + 4, static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
    PutColour(p + 8, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
    PutColour(p + 12, static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
#endif
  }

  // The colour bytes of the kept pixels of out0 and out1 (sixteen pixels in
  // order) to px. Only greys are left out, so sixteen to keep, nearly every
  // step of a photograph, take a branch of their own that keeps the pixels
  // in registers. Otherwise the pixels go through memory, and the stores of
  // those not kept go to a sink rather than take a branch each.
  static void Put(uint8_t *px, I out0, I out1, Keep keep, const Ends &) {
    if (keep == 0xFFFFu) {
      PutPixels4(px, _mm256_castsi256_si128(out0));
      PutPixels4(px + 16, _mm256_extracti128_si256(out0, 1));
      PutPixels4(px + 32, _mm256_castsi256_si128(out1));
      PutPixels4(px + 48, _mm256_extracti128_si256(out1, 1));
      return;
    }
    alignas(32) uint32_t out[16];
    _mm256_store_si256(reinterpret_cast<I *>(out), out0);
    _mm256_store_si256(reinterpret_cast<I *>(out + 8), out1);
    uint8_t sink[4];
    for (int32_t i = 0; i < 16; ++i) PutColour(keep >> i & 1 ? px + 4 * i : sink, out[i]);
  }

  static void RowEnd(uint8_t *px, int32_t left, int32_t k) {
    sse2::SaturationRow_SSE2(px, left, k);
  }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
// 16 pixels per vector. AVX-512BW loads and stores bytes under a mask at
// full speed. Each pixel that is kept carries 255 in byte 3 of its new
// value, and the store mask is bytes 0..2 of those pixels: byte 3 is never
// written, nor a pixel that keeps its bytes. A row's last step loads under a
// mask that stops at the last pixel's byte 2; the bytes after it load as 0,
// pixels that are grey and so never stored.
struct Avx512Ops {
  using I = __m512i;
  using F = __m512;
  static constexpr int32_t kPixels = 16;
  // As for AVX2: sixteen vector registers keep the planes, eight do not.
#if defined(__x86_64__)
  static constexpr bool kKeepPlanes = true;
#else
  static constexpr bool kKeepPlanes = false;
#endif
  static constexpr bool kMaskedEnd = true;
  // A full mask of 32-bit (64-bit) lanes. The zero-masked forms under it are
  // the plain instructions; GCC 12's plain forms of several AVX-512F
  // intrinsics pass an undefined vector that -Wuninitialized reports.
  static constexpr __mmask16 kAll = 0xFFFF;
  static constexpr __mmask8 kAll8 = 0xFF;
  // Bytes 0..2 of each pixel.
  static constexpr uint64_t kColourBytes = 0x7777777777777777ull;

  static I Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
  static I Zero() { return _mm512_setzero_si512(); }
  static I Set16(int32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  static F SetF(float v) { return _mm512_set1_ps(v); }
  static I Lanes(__m128i v) { return _mm512_maskz_broadcast_i32x4(kAll, v); }
  static I Shuffle8(I a, I index) { return _mm512_shuffle_epi8(a, index); }
  static I SwapHalves64(I a) { return _mm512_maskz_shuffle_epi32(kAll, a, _MM_PERM_BADC); }
  static I UnpackLo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm512_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm512_unpackhi_epi16(a, b); }
  static I UnpackLo32(I a, I b) { return _mm512_maskz_unpacklo_epi32(kAll, a, b); }
  static I UnpackHi32(I a, I b) { return _mm512_maskz_unpackhi_epi32(kAll, a, b); }
  static I UnpackLo64(I a, I b) { return _mm512_maskz_unpacklo_epi64(kAll8, a, b); }
  static I UnpackHi64(I a, I b) { return _mm512_maskz_unpackhi_epi64(kAll8, a, b); }
  static I MaxU8(I a, I b) { return _mm512_max_epu8(a, b); }
  static I MinU8(I a, I b) { return _mm512_min_epu8(a, b); }
  static I Add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I Max16(I a, I b) { return _mm512_max_epi16(a, b); }
  static I Min16(I a, I b) { return _mm512_min_epi16(a, b); }
  static I MulHi16(I a, I b) { return _mm512_mulhi_epi16(a, b); }
  template <int S> static I Slli16(I a) { return _mm512_slli_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm512_srli_epi16(a, S); }
  static I PackS32(I a, I b) { return _mm512_packs_epi32(a, b); }
  static I PackUS16(I a, I b) { return _mm512_packus_epi16(a, b); }
  static F ToF(I a) { return _mm512_maskz_cvtepi32_ps(kAll, a); }
  static F DivF(F a, F b) { return _mm512_div_ps(a, b); }
  // vmaxps takes the second operand unless the first is greater.
  static F MaxF(F a, F b) { return _mm512_maskz_max_ps(kAll, a, b); }
  static F TruncToWholeF(F a) {
    return _mm512_maskz_roundscale_ps(kAll, a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static I TruncF(F a) { return _mm512_maskz_cvttps_epi32(kAll, a); }

  // The pixels a step keeps: one bit per pixel in the planes' order.
  using Keep = __mmask32;
  static Keep NonZero(I words) { return _mm512_test_epi16_mask(words, words); }
  static Keep NotEqual(I a, I b) { return _mm512_cmpneq_epi16_mask(a, b); }
  // Byte 3 of the new pixels: 255 for the kept ones, 0 for the others.
  static I ByteThree(I, Keep keep) { return _mm512_maskz_mov_epi16(keep, _mm512_set1_epi16(255)); }

  // The first `bytes` (0..64) bytes of a vector. Plain 64-bit arithmetic,
  // which 32-bit x86 has too (it has no bzhi of 64 bits).
  static __mmask64 FirstBytes(int32_t bytes) {
    return static_cast<__mmask64>(bytes >= 64 ? ~0ull : (1ull << bytes) - 1);
  }

  // The bytes of the two vectors of a step that belong to the row.
  struct Ends {
    __mmask64 in0, in1;
  };
  static Ends Whole() { return Ends{~__mmask64{0}, ~__mmask64{0}}; }
  // The 1..32 pixels that end a row, up to the last one's byte 2.
  static Ends Last(int32_t left) {
    const int32_t bytes = 4 * left - 1;
    return Ends{FirstBytes(bytes < 64 ? bytes : 64), FirstBytes(bytes > 64 ? bytes - 64 : 0)};
  }
  static I LoadIn(const uint8_t *p, __mmask64 in) { return _mm512_maskz_loadu_epi8(in, p); }

  // The colour bytes of the kept pixels, whose byte 3 ByteThree set to 255:
  // a kept pixel's 32-bit lane is negative, and shifted right by 31 all its
  // bytes are set.
  static void Put(uint8_t *px, I out0, I out1, Keep, const Ends &ends) {
    const __mmask64 colour = static_cast<__mmask64>(kColourBytes);
    const __mmask64 m0 = _mm512_movepi8_mask(_mm512_maskz_srai_epi32(kAll, out0, 31)) & colour;
    const __mmask64 m1 = _mm512_movepi8_mask(_mm512_maskz_srai_epi32(kAll, out1, 31)) & colour;
    _mm512_mask_storeu_epi8(px, m0 & ends.in0, out0);
    _mm512_mask_storeu_epi8(px + 64, m1 & ends.in1, out1);
  }
};
#endif

}  // namespace
}  // namespace pxvivid

#endif
