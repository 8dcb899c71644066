// The vector operations of pxtone's rows, one type per instruction set with
// the same members: the arithmetic the rows use (all of it within 128-bit
// lanes, so that the unpacks and packs of every width undo each other in
// order), the colour-byte store and the handling of a row's end.
//
// Included only by the instruction-set files. Everything here has internal
// linkage, so that no copy built with one set's flags can stand in for
// another file's.
#ifndef PXTONE_TONE_SIMD_H
#define PXTONE_TONE_SIMD_H

#include <immintrin.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace pxtone {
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

#if defined(__SSE2__)
// 4 pixels per vector. Stores go through general registers: cheaper than
// extracting words or bytes to memory, and byte-masked stores (maskmovdqu)
// are non-temporal and many times slower.
struct Sse2Ops {
  using I = __m128i;
  using F = __m128;
  static constexpr int32_t kPixels = 4;

  static I Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const I *>(p)); }
  static I Zero() { return _mm_setzero_si128(); }
  static I Set8(int32_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static I Set32(int32_t v) { return _mm_set1_epi32(v); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I AddsU8(I a, I b) { return _mm_adds_epu8(a, b); }
  static I SubsU8(I a, I b) { return _mm_subs_epu8(a, b); }
  static I MaxU8(I a, I b) { return _mm_max_epu8(a, b); }
  static I CmpEq8(I a, I b) { return _mm_cmpeq_epi8(a, b); }
  static I UnpackLo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  static I UnpackLo32(I a, I b) { return _mm_unpacklo_epi32(a, b); }
  static I UnpackHi32(I a, I b) { return _mm_unpackhi_epi32(a, b); }
  static I MulhiU16(I a, I b) { return _mm_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm_madd_epi16(a, b); }
  static I Add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I AddsI16(I a, I b) { return _mm_adds_epi16(a, b); }
  static I Add32(I a, I b) { return _mm_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm_sub_epi32(a, b); }
  static I Add64(I a, I b) { return _mm_add_epi64(a, b); }
  template <int S> static I Srai16(I a) { return _mm_srai_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm_srli_epi16(a, S); }
  template <int S> static I Srli32(I a) { return _mm_srli_epi32(a, S); }
  static I PackUS16(I a, I b) { return _mm_packus_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm_packs_epi32(a, b); }
  static F SetF(float v) { return _mm_set1_ps(v); }
  static F ZeroF() { return _mm_setzero_ps(); }
  static F ToF(I a) { return _mm_cvtepi32_ps(a); }
  static F AddF(F a, F b) { return _mm_add_ps(a, b); }
  static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F MaxF(F a, F b) { return _mm_max_ps(a, b); }
  static F MinF(F a, F b) { return _mm_min_ps(a, b); }
  static I TruncF(F a) { return _mm_cvttps_epi32(a); }

  static uint64_t Sum64(I a) {
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<I *>(lanes), a);
    return lanes[0] + lanes[1];
  }

  // The colour bytes of the 4 pixels of v to p.
  static void PutPixels(uint8_t *p, I v) {
#if defined(__x86_64__)
    const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const auto hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    PutColour(p, static_cast<uint32_t>(lo));
    PutColour(p + 4, static_cast<uint32_t>(lo >> 32));
    PutColour(p + 8, static_cast<uint32_t>(hi));
    PutColour(p + 12, static_cast<uint32_t>(hi >> 32));
#else
    PutColour(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    PutColour(p + 4, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4))));
    PutColour(p + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
    PutColour(p + 12, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 12))));
#endif
  }

  // The colour bytes of the first n (1..3) pixels of v to p.
  static void PutFirst(uint8_t *p, I v, int32_t n) {
    alignas(16) uint32_t first[kPixels];
    _mm_store_si128(reinterpret_cast<I *>(first), v);
    for (int32_t i = 0; i < n; ++i) PutColour(p + 4 * i, first[i]);
  }

  // The last n (1..4) pixels of a row of `width` pixels. The vector holds
  // the 4 pixels that end with the row's last one, that one in the top 4
  // bytes, without reading past its byte 2: the 16 bytes that end there,
  // moved down by one byte. Rows too short for it are copied (bytes 0..2 of
  // the last pixel the last byte copied) into the top of a zeroed block.
  struct Tail {
    Tail(uint8_t *row_start, int32_t row_width, int32_t count)
        : at(row_start + 4 * (ptrdiff_t{row_width} - count)),
          row(row_start),
          width(row_width),
          n(count) {}
    I Load() const {
      const ptrdiff_t bytes = 4 * ptrdiff_t{width} - 1;  // a row may exceed 2^31 bytes
      if (bytes >= 16) return _mm_srli_si128(Sse2Ops::Load(row + bytes - 16), 1);
      alignas(16) uint8_t block[16] = {};
      memcpy(block + 15 - bytes, row, static_cast<size_t>(bytes));
      return _mm_load_si128(reinterpret_cast<const I *>(block));
    }
    // Load with the pixels before the n set to 0.
    I LoadOnly() const {
      static const int32_t kKeep[2 * kPixels] = {0, 0, 0, 0, -1, -1, -1, -1};
      return _mm_and_si128(Load(), _mm_loadu_si128(reinterpret_cast<const I *>(kKeep + n)));
    }
    // The colour bytes of the n pixels from v as Load placed them.
    void Put(I v) const {
      alignas(16) uint32_t last[kPixels];
      _mm_store_si128(reinterpret_cast<I *>(last), v);
      for (int32_t i = 0; i < n; ++i) PutColour(at + 4 * i, last[kPixels - n + i]);
    }
    uint8_t *at;
    uint8_t *row;
    int32_t width, n;
  };
};
#endif

#if defined(__AVX2__)
// 8 pixels per vector: the SSE2 operations twice as wide. Each pixel's
// colour bytes are two stores (PutPixels4), of 16 and 8 bits: far cheaper than
// byte-masked stores, which AVX2 has only as maskmovdqu, and every wider
// store would cover byte 3.
struct Avx2Ops {
  using I = __m256i;
  using F = __m256;
  static constexpr int32_t kPixels = 8;

  static I Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const I *>(p)); }
  static I Zero() { return _mm256_setzero_si256(); }
  static I Set8(int32_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static I Set32(int32_t v) { return _mm256_set1_epi32(v); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I AddsU8(I a, I b) { return _mm256_adds_epu8(a, b); }
  static I SubsU8(I a, I b) { return _mm256_subs_epu8(a, b); }
  static I MaxU8(I a, I b) { return _mm256_max_epu8(a, b); }
  static I CmpEq8(I a, I b) { return _mm256_cmpeq_epi8(a, b); }
  static I UnpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I UnpackLo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
  static I UnpackHi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
  static I MulhiU16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I AddsI16(I a, I b) { return _mm256_adds_epi16(a, b); }
  static I Add32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I Add64(I a, I b) { return _mm256_add_epi64(a, b); }
  template <int S> static I Srai16(I a) { return _mm256_srai_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm256_srli_epi16(a, S); }
  template <int S> static I Srli32(I a) { return _mm256_srli_epi32(a, S); }
  static I PackUS16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static F SetF(float v) { return _mm256_set1_ps(v); }
  static F ZeroF() { return _mm256_setzero_ps(); }
  static F ToF(I a) { return _mm256_cvtepi32_ps(a); }
  static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
  static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
  static F MaxF(F a, F b) { return _mm256_max_ps(a, b); }
  static F MinF(F a, F b) { return _mm256_min_ps(a, b); }
  static I TruncF(F a) { return _mm256_cvttps_epi32(a); }

  static uint64_t Sum64(I a) {
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<I *>(lanes), a);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }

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

  // The colour bytes of the 8 pixels of v to p.
  static void PutPixels(uint8_t *p, I v) {
    PutPixels4(p, _mm256_castsi256_si128(v));
    PutPixels4(p + 16, _mm256_extracti128_si256(v, 1));
  }

  // The colour bytes of the first n (1..7) pixels of v to p.
  static void PutFirst(uint8_t *p, I v, int32_t n) {
    alignas(32) uint32_t first[kPixels];
    _mm256_store_si256(reinterpret_cast<I *>(first), v);
    for (int32_t i = 0; i < n; ++i) PutColour(p + 4 * i, first[i]);
  }

  // The last n (1..8) pixels of a row, as in Sse2Ops::Tail: the 32 bytes
  // that end at the last pixel's byte 2, moved down by one byte across the
  // lanes, or a zeroed block for rows too short for it.
  struct Tail {
    Tail(uint8_t *row_start, int32_t row_width, int32_t count)
        : at(row_start + 4 * (ptrdiff_t{row_width} - count)),
          row(row_start),
          width(row_width),
          n(count) {}
    I Load() const {
      const ptrdiff_t bytes = 4 * ptrdiff_t{width} - 1;  // a row may exceed 2^31 bytes
      if (bytes >= 32) {
        const I v = Avx2Ops::Load(row + bytes - 32);
        return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
      }
      alignas(32) uint8_t block[32] = {};
      memcpy(block + 31 - bytes, row, static_cast<size_t>(bytes));
      return _mm256_load_si256(reinterpret_cast<const I *>(block));
    }
    I LoadOnly() const {
      static const int32_t kKeep[2 * kPixels] = {0,  0,  0,  0,  0,  0,  0,  0,
                                                 -1, -1, -1, -1, -1, -1, -1, -1};
      return _mm256_and_si256(Load(), _mm256_loadu_si256(reinterpret_cast<const I *>(kKeep + n)));
    }
    void Put(I v) const {
      alignas(32) uint32_t last[kPixels];
      _mm256_store_si256(reinterpret_cast<I *>(last), v);
      for (int32_t i = 0; i < n; ++i) PutColour(at + 4 * i, last[kPixels - n + i]);
    }
    uint8_t *at;
    uint8_t *row;
    int32_t width, n;
  };
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
// 16 pixels per vector. AVX-512BW stores and loads bytes under a mask at
// full speed: the colour bytes of every pixel are one masked store, and a
// row's last vector is a masked load and store that stop at its last
// pixel's byte 2 (masked-off bytes are not accessed, so they cannot fault).
struct Avx512Ops {
  using I = __m512i;
  using F = __m512;
  static constexpr int32_t kPixels = 16;
  // A full mask of 32-bit lanes. The zero-masked forms under it are the
  // plain instructions; GCC 12's plain forms of several AVX-512F intrinsics
  // pass an undefined vector that -Wuninitialized reports.
  static constexpr __mmask16 kAll = 0xFFFF;
  // Bytes 0..2 of each pixel.
  static constexpr uint64_t kColourBytes = 0x7777777777777777ull;

  static I Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
  static I Zero() { return _mm512_setzero_si512(); }
  static I Set8(int32_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  static I Set16(int32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  static I Set32(int32_t v) { return _mm512_set1_epi32(v); }
  static I And(I a, I b) { return _mm512_and_si512(a, b); }
  static I AddsU8(I a, I b) { return _mm512_adds_epu8(a, b); }
  static I SubsU8(I a, I b) { return _mm512_subs_epu8(a, b); }
  static I MaxU8(I a, I b) { return _mm512_max_epu8(a, b); }
  static I CmpEq8(I a, I b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  static I UnpackLo8(I a, I b) { return _mm512_unpacklo_epi8(a, b); }
  static I UnpackHi8(I a, I b) { return _mm512_unpackhi_epi8(a, b); }
  static I UnpackLo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
  static I UnpackHi16(I a, I b) { return _mm512_unpackhi_epi16(a, b); }
  static I UnpackLo32(I a, I b) { return _mm512_maskz_unpacklo_epi32(kAll, a, b); }
  static I UnpackHi32(I a, I b) { return _mm512_maskz_unpackhi_epi32(kAll, a, b); }
  static I MulhiU16(I a, I b) { return _mm512_mulhi_epu16(a, b); }
  static I Madd16(I a, I b) { return _mm512_madd_epi16(a, b); }
  static I Add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I AddsI16(I a, I b) { return _mm512_adds_epi16(a, b); }
  static I Add32(I a, I b) { return _mm512_add_epi32(a, b); }
  static I Sub32(I a, I b) { return _mm512_sub_epi32(a, b); }
  static I Add64(I a, I b) { return _mm512_add_epi64(a, b); }
  template <int S> static I Srai16(I a) { return _mm512_srai_epi16(a, S); }
  template <int S> static I Srli16(I a) { return _mm512_srli_epi16(a, S); }
  template <int S> static I Srli32(I a) { return _mm512_maskz_srli_epi32(kAll, a, S); }
  static I PackUS16(I a, I b) { return _mm512_packus_epi16(a, b); }
  static I PackS32(I a, I b) { return _mm512_packs_epi32(a, b); }
  static F SetF(float v) { return _mm512_set1_ps(v); }
  static F ZeroF() { return _mm512_setzero_ps(); }
  // vmaxps / vminps return the second operand when either is a NaN, as
  // their SSE forms do.
  static F ToF(I a) { return _mm512_maskz_cvtepi32_ps(kAll, a); }
  static F AddF(F a, F b) { return _mm512_add_ps(a, b); }
  static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
  static F MaxF(F a, F b) { return _mm512_maskz_max_ps(kAll, a, b); }
  static F MinF(F a, F b) { return _mm512_maskz_min_ps(kAll, a, b); }
  static I TruncF(F a) { return _mm512_maskz_cvttps_epi32(kAll, a); }

  static uint64_t Sum64(I a) {
    uint64_t lanes[8];
    _mm512_storeu_si512(lanes, a);
    uint64_t sum = 0;
    for (uint64_t lane : lanes) sum += lane;
    return sum;
  }

  // The colour bytes of the 16 pixels of v to p.
  static void PutPixels(uint8_t *p, I v) {
    _mm512_mask_storeu_epi8(p, static_cast<__mmask64>(kColourBytes), v);
  }

  // The first `bytes` (0..64) bytes of a vector. Plain 64-bit arithmetic,
  // which 32-bit x86 has too (it has no bzhi of 64 bits).
  static __mmask64 FirstBytes(int32_t bytes) {
    return static_cast<__mmask64>(bytes >= 64 ? ~0ull : (1ull << bytes) - 1);
  }

  // The colour bytes of the first n (1..15) pixels of v to p.
  static void PutFirst(uint8_t *p, I v, int32_t n) {
    _mm512_mask_storeu_epi8(p, FirstBytes(4 * n) & static_cast<__mmask64>(kColourBytes), v);
  }

  // The last n (1..16) pixels of a row, in place: the load and the store
  // stop at the last pixel's byte 2.
  struct Tail {
    Tail(uint8_t *row, int32_t width, int32_t count)
        : at(row + 4 * (ptrdiff_t{width} - count)), bytes(FirstBytes(4 * count - 1)) {}
    I Load() const { return _mm512_maskz_loadu_epi8(bytes, at); }
    // The bytes after the n pixels are loaded as 0.
    I LoadOnly() const { return Load(); }
    void Put(I v) const {
      _mm512_mask_storeu_epi8(at, bytes & static_cast<__mmask64>(kColourBytes), v);
    }
    uint8_t *at;
    __mmask64 bytes;
  };
};
#endif

}  // namespace
}  // namespace pxtone

#endif
