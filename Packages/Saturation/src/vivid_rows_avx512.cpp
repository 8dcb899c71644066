// The AVX-512 row of f_Saturation: thirty-two pixels per step, the
// arithmetic of the SSE2 row (whose comment says why it is exact) in the
// layout of the AVX2 row, on 512-bit vectors: every shuffle stays inside a
// 128-bit lane, so each lane holds the planes of four pixels of the first
// vector and four of the second.
//
// AVX-512BW loads and stores bytes under a mask at full speed. Each pixel
// that is kept (not a grey, and at a positive amount not of F = 0) carries
// 255 in byte 3 of its new value, and the store mask is bytes 0..2 of those
// pixels: byte 3 is never written, nor a pixel that keeps its bytes. A row's
// last step loads under a mask that stops at the last pixel's byte 2; the
// bytes after it load as 0, pixels that are grey and so never stored.
// Built with -mavx512f -mavx512dq -mavx512bw -mavx512vl (this file only)
// and reached only where the CPU and the operating system support them.
#include <immintrin.h>
#include <stddef.h>

#include "saturation_row.h"

namespace pxvivid {
namespace avx512 {
namespace {

// A full mask of 32-bit lanes. The zero-masked forms under it are the plain
// instructions; GCC 12's plain forms of several AVX-512F intrinsics pass an
// undefined vector that -Wuninitialized reports.
constexpr __mmask16 kAll = 0xFFFF;
constexpr __mmask8 kAll8 = 0xFF;  // of 64-bit lanes

// Bytes 0..2 of each pixel.
constexpr uint64_t kColourBytes = 0x7777777777777777ull;

// The first `bytes` (0..64) bytes of a vector. Plain 64-bit arithmetic,
// which 32-bit x86 has too (it has no bzhi of 64 bits).
inline __mmask64 FirstBytes(int32_t bytes) {
  return static_cast<__mmask64>(bytes >= 64 ? ~0ull : (1ull << bytes) - 1);
}

// S = delta * 128 / D per lane from delta128 = delta * 128, for 0 <= delta
// <= D, 1 <= D <= 255, as a whole number in float. Both integers are exact
// floats, so the quotient is the correctly rounded one.
inline __m512 PixelSaturation(__m512i delta128, __m512i D) {
  const __m512 q = _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll, delta128),
                                 _mm512_maskz_cvtepi32_ps(kAll, D));
  return _mm512_maskz_roundscale_ps(kAll, q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// 16384 / d per lane, for d = 1..128 held in float.
inline __m512i FactorQuotient(__m512 d) {
  return _mm512_maskz_cvttps_epi32(kAll, _mm512_div_ps(_mm512_set1_ps(16384.0f), d));
}

struct Shuffles {
  __m512i to_planes;    // a pixel vector to B0-3 G0-3 R0-3 A0-3 per lane
  __m512i from_planes;  // B0-3 R0-3 G0-3 A0-3 back to pixels
};

inline Shuffles MakeShuffles() {
  return Shuffles{
      _mm512_maskz_broadcast_i32x4(kAll, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)),
      _mm512_maskz_broadcast_i32x4(kAll, _mm_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15))};
}

// Thirty-two pixels as two vectors, and the bytes of each that belong to
// the row (all of them but in a row's last step).
struct Pixels {
  __m512i v0, v1;
  __mmask64 in0, in1;
};

inline Pixels LoadPixels(const uint8_t *px) {
  return Pixels{_mm512_loadu_si512(px), _mm512_loadu_si512(px + 64), ~__mmask64{0},
                ~__mmask64{0}};
}

// The 1..32 pixels at px that end a row, up to the last one's byte 2.
inline Pixels LoadLastPixels(const uint8_t *px, int32_t left) {
  const int32_t bytes = 4 * left - 1;
  const __mmask64 in0 = FirstBytes(bytes < 64 ? bytes : 64);
  const __mmask64 in1 = FirstBytes(bytes > 64 ? bytes - 64 : 0);
  return Pixels{_mm512_maskz_loadu_epi8(in0, px), _mm512_maskz_loadu_epi8(in1, px + 64), in0, in1};
}

// The channel planes of thirty-two pixels: per lane, bg holds eight B then
// eight G, ra eight R then eight A.
struct Planes {
  __m512i bg, ra;
};

inline Planes ToPlanes(const Pixels &px, const Shuffles &sh) {
  const __m512i s0 = _mm512_shuffle_epi8(px.v0, sh.to_planes);
  const __m512i s1 = _mm512_shuffle_epi8(px.v1, sh.to_planes);
  return Planes{_mm512_maskz_unpacklo_epi32(kAll, s0, s1), _mm512_maskz_unpackhi_epi32(kAll, s0, s1)};
}

// Stores new B, G and R words (clamped by the pack) of the pixels whose bit
// in `keep` (plane order) is set: their byte 3 is 255 in the new vectors,
// and the store takes bytes 0..2 of those pixels only.
inline void StorePixels(uint8_t *px, __m512i B, __m512i G, __m512i R, __mmask32 keep,
                        const Pixels &in, const Shuffles &sh) {
  const __m512i kept = _mm512_maskz_mov_epi16(keep, _mm512_set1_epi16(255));
  const __m512i bg = _mm512_packus_epi16(B, G);
  const __m512i ra = _mm512_packus_epi16(R, kept);
  const __m512i br = _mm512_maskz_unpacklo_epi32(kAll, bg, ra);
  const __m512i ga = _mm512_maskz_unpackhi_epi32(kAll, bg, ra);
  const __m512i out0 = _mm512_shuffle_epi8(_mm512_maskz_unpacklo_epi64(kAll8, br, ga), sh.from_planes);
  const __m512i out1 = _mm512_shuffle_epi8(_mm512_maskz_unpackhi_epi64(kAll8, br, ga), sh.from_planes);
  // A kept pixel's 32-bit lane is negative (byte 3 is 255): shifted right by
  // 31, all its bytes are set.
  const __mmask64 colour = static_cast<__mmask64>(kColourBytes);
  const __mmask64 m0 = _mm512_movepi8_mask(_mm512_maskz_srai_epi32(kAll, out0, 31)) & colour;
  const __mmask64 m1 = _mm512_movepi8_mask(_mm512_maskz_srai_epi32(kAll, out1, 31)) & colour;
  _mm512_mask_storeu_epi8(px, m0 & in.in0, out0);
  _mm512_mask_storeu_epi8(px + 64, m1 & in.in1, out1);
}

// min and max of B, G, R per pixel, as words.
inline void MinMax(const Planes &pl, __m512i *mn, __m512i *mx) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i gb = _mm512_maskz_shuffle_epi32(kAll, pl.bg, _MM_PERM_BADC);  // G then B
  *mx = _mm512_unpacklo_epi8(_mm512_max_epu8(_mm512_max_epu8(pl.bg, gb), pl.ra), zero);
  *mn = _mm512_unpacklo_epi8(_mm512_min_epu8(_mm512_min_epu8(pl.bg, gb), pl.ra), zero);
}

// The factors of thirty-two pixels at a positive k, one word per pixel:
// L * 256 and 2F, 2F being 0 for a grey. c0 = the smallest divisor, 128 - k
// (1 for k = 128, where d = S = 0 is taken as 1).
struct Factors {
  __m512i L256, F2;
  Planes pl;  // the pixels' planes, for the second half
};

inline Factors FactorsPositive(const Pixels &px, __m512 c0, const Shuffles &sh) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i mn, mx;
  const Planes pl = ToPlanes(px, sh);
  MinMax(pl, &mn, &mx);
  const __m512i delta = _mm512_sub_epi16(mx, mn);
  const __m512i delta128 = _mm512_slli_epi16(delta, 7);  // at most 32640
  const __m512i sum = _mm512_add_epi16(mx, mn);
  // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
  const __m512i D = _mm512_max_epi16(
      _mm512_min_epi16(sum, _mm512_sub_epi16(_mm512_set1_epi16(510), sum)),
      _mm512_set1_epi16(1));
  // d = S if k + S >= 128, else 128 - k: the larger of the two. vmaxps
  // takes c0 only where it is larger, and neither is a NaN.
  const __m512 d_lo = _mm512_maskz_max_ps(
      kAll,
      PixelSaturation(_mm512_unpacklo_epi16(delta128, zero), _mm512_unpacklo_epi16(D, zero)),
      c0);
  const __m512 d_hi = _mm512_maskz_max_ps(
      kAll,
      PixelSaturation(_mm512_unpackhi_epi16(delta128, zero), _mm512_unpackhi_epi16(D, zero)),
      c0);
  // 16384 / d fits a signed word; 2 * 16384 wraps, and less 256 gives 2F.
  const __m512i q = _mm512_packs_epi32(FactorQuotient(d_lo), FactorQuotient(d_hi));
  const __m512i F2 = _mm512_sub_epi16(_mm512_add_epi16(q, q), _mm512_set1_epi16(256));
  const __mmask32 coloured = _mm512_test_epi16_mask(delta, delta);
  return Factors{_mm512_slli_epi16(_mm512_srli_epi16(sum, 1), 8),
                 _mm512_maskz_mov_epi16(coloured, F2), pl};
}

// c + floor((c - L) * F / 128) from the channel times 256.
inline __m512i MovePositive(__m512i chi, const Factors &f) {
  return _mm512_add_epi16(_mm512_srli_epi16(chi, 8),
                          _mm512_mulhi_epi16(_mm512_sub_epi16(chi, f.L256), f.F2));
}

// Greys and pixels of F = 0 (which stay as they are) are not stored.
inline void ApplyPositive(uint8_t *px, const Factors &f, const Pixels &in, const Shuffles &sh) {
  const __m512i zero = _mm512_setzero_si512();
  const __mmask32 keep = _mm512_test_epi16_mask(f.F2, f.F2);
  if (keep == 0) return;
  const Planes &pl = f.pl;
  StorePixels(px, MovePositive(_mm512_unpacklo_epi8(zero, pl.bg), f),
              MovePositive(_mm512_unpackhi_epi8(zero, pl.bg), f),
              MovePositive(_mm512_unpacklo_epi8(zero, pl.ra), f), keep, in, sh);
}

// c + floor(((c - L) * 128) * (4k) / 65536): (c - L) * 128 fits a word, and
// (c - L) * 256 would wrap at c - L = 128, which a negative F does not turn
// into 0.
inline __m512i MoveNegative(__m512i c, __m512i L, __m512i k4) {
  return _mm512_add_epi16(c, _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(c, L), 7), k4));
}

inline void StepNegative(uint8_t *px, const Pixels &in, __m512i k4, const Shuffles &sh) {
  const __m512i zero = _mm512_setzero_si512();
  const Planes pl = ToPlanes(in, sh);
  __m512i mn, mx;
  MinMax(pl, &mn, &mx);
  // Greys are not stored.
  const __mmask32 keep = _mm512_cmpneq_epi16_mask(mx, mn);
  if (keep == 0) return;
  const __m512i L = _mm512_srli_epi16(_mm512_add_epi16(mx, mn), 1);
  StorePixels(px, MoveNegative(_mm512_unpacklo_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm512_unpackhi_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm512_unpacklo_epi8(pl.ra, zero), L, k4), keep, in, sh);
}

}  // namespace

void SaturationRow_AVX512(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  // Whole steps up to the one that holds the last pixel, which a masked
  // load takes up to that pixel's byte 2.
  const int32_t whole = (width - 1) / 32 * 32;
  const int32_t left = width - whole;  // 1..32
  uint8_t *px = row;
  int32_t x = 0;
  const Shuffles sh = MakeShuffles();
  if (k > 0) {
    // In blocks: first the factors of a block's pixels, then their channels,
    // so that the long chains of the divisions of many pixels are in flight
    // at once.
    const __m512 c0 = _mm512_set1_ps(k < 128 ? static_cast<float>(128 - k) : 1.0f);
    constexpr int32_t kSteps = 2;  // 64 pixels per block
    Factors factors[kSteps];
    // The steps of a block lie in the row: all their bytes are stored to.
    const Pixels all{_mm512_setzero_si512(), _mm512_setzero_si512(), ~__mmask64{0},
                     ~__mmask64{0}};
    for (; x + 32 * kSteps <= whole; x += 32 * kSteps, px += 128 * kSteps) {
      for (int32_t i = 0; i < kSteps; ++i)
        factors[i] = FactorsPositive(LoadPixels(px + 128 * i), c0, sh);
      for (int32_t i = 0; i < kSteps; ++i) ApplyPositive(px + 128 * i, factors[i], all, sh);
    }
    for (; x < whole; x += 32, px += 128) {
      const Pixels in = LoadPixels(px);
      ApplyPositive(px, FactorsPositive(in, c0, sh), in, sh);
    }
    const Pixels in = LoadLastPixels(px, left);
    ApplyPositive(px, FactorsPositive(in, c0, sh), in, sh);
  } else {
    const __m512i k4 = _mm512_set1_epi16(static_cast<int16_t>(4 * k));
    for (; x < whole; x += 32, px += 128) StepNegative(px, LoadPixels(px), k4, sh);
    StepNegative(px, LoadLastPixels(px, left), k4, sh);
  }
}

void PixelSaturations_AVX512(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    const __m512i delta128 = _mm512_maskz_slli_epi32(kAll, _mm512_loadu_si512(delta + i), 7);
    const __m512 q = PixelSaturation(delta128, _mm512_loadu_si512(D + i));
    _mm512_storeu_si512(S + i, _mm512_maskz_cvttps_epi32(kAll, q));
  }
}

void FactorQuotients_AVX512(const int32_t *d, int32_t *q, int32_t count) {
  for (int32_t i = 0; i + 16 <= count; i += 16) {
    const __m512i di = _mm512_loadu_si512(d + i);
    _mm512_storeu_si512(q + i, FactorQuotient(_mm512_maskz_cvtepi32_ps(kAll, di)));
  }
}

}  // namespace avx512
}  // namespace pxvivid
