// The AVX2 row of f_Saturation: sixteen pixels per step, the arithmetic of
// the SSE2 row (whose comment says why it is exact) on 256-bit vectors.
//
// A step takes two vectors of eight pixels apart into channel planes: in
// each 128-bit lane, bytes of B, G, R and A for four pixels of the first
// vector and four of the second. The per-pixel values then sit one pixel per
// 16-bit word (16 pixels a vector), the same order as the channels once they
// are widened to words, so no factor has to be spread over a pixel's
// channels; only the divisions widen to 32-bit lanes. Every shuffle stays
// inside a 128-bit lane. The steps end before the one that would hold the
// row's last pixel; the 1 to 16 pixels left go to the SSE2 row, which reads
// nothing after that pixel's byte 2. As there, stores write bytes 0..2 of
// the pixels that may change only, never byte 3.
#include <immintrin.h>
#include <string.h>

#include "vivid_rows.h"

namespace pxvivid {
namespace avx2 {
namespace {

// S = delta * 128 / D per lane from delta128 = delta * 128, for 0 <= delta
// <= D, 1 <= D <= 255, as a whole number in float. Both integers are exact
// floats, so the quotient is the correctly rounded one.
inline __m256 PixelSaturation(__m256i delta128, __m256i D) {
  return _mm256_round_ps(_mm256_div_ps(_mm256_cvtepi32_ps(delta128), _mm256_cvtepi32_ps(D)),
                         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// 16384 / d per lane, for d = 1..128 held in float.
inline __m256i FactorQuotient(__m256 d) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(16384.0f), d));
}

struct Shuffles {
  __m256i to_planes;    // a pixel vector to B0-3 G0-3 R0-3 A0-3 per lane
  __m256i from_planes;  // B0-3 R0-3 G0-3 A0-3 back to pixels
};

inline Shuffles MakeShuffles() {
  return Shuffles{
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)),
      _mm256_broadcastsi128_si256(
          _mm_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15))};
}

// The channel planes of the sixteen pixels at px: per lane, bg holds eight
// B then eight G, ra eight R then eight A.
struct Planes {
  __m256i bg, ra;
};

inline Planes ToPlanes(const uint8_t *px, const Shuffles &sh) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px + 32));
  const __m256i s0 = _mm256_shuffle_epi8(v0, sh.to_planes);
  const __m256i s1 = _mm256_shuffle_epi8(v1, sh.to_planes);
  return Planes{_mm256_unpacklo_epi32(s0, s1), _mm256_unpackhi_epi32(s0, s1)};
}

// Bytes 0..2 of the pixel at px from the low three bytes of `bgra`: a 16-bit
// store and an 8-bit one, so that byte 3 is never written (not even with
// the value it had).
inline void PutColour(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
  px[2] = static_cast<uint8_t>(bgra >> 16);
}

// The colour bytes of the 4 pixels of v to p, through general registers as
// in the SSE2 row.
inline void PutPixels4(uint8_t *p, __m128i v) {
#if defined(__x86_64__)
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  const auto hi = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
  PutColour(p, static_cast<uint32_t>(lo));
  PutColour(p + 4, static_cast<uint32_t>(lo >> 32));
  PutColour(p + 8, static_cast<uint32_t>(hi));
  PutColour(p + 12, static_cast<uint32_t>(hi >> 32));
#else
  PutColour(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
  PutColour(p + 4, static_cast<uint32_t>(_mm_extract_epi32(v, 1)));
  PutColour(p + 8, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
  PutColour(p + 12, static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
#endif
}

inline void PutPixels(uint8_t *p, __m256i v) {
  PutPixels4(p, _mm256_castsi256_si128(v));
  PutPixels4(p + 16, _mm256_extracti128_si256(v, 1));
}

// One bit per pixel, in pixel order, from words of all ones or zero in the
// planes' order (per lane, four pixels of the first vector then four of the
// second).
inline uint32_t WordMask(__m256i words) {
  const auto m = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_packs_epi16(words, _mm256_setzero_si256())));
  // Bits 0..7: pixels 0-3 then 8-11; bits 16..23: pixels 4-7 then 12-15.
  return (m & 0xFu) | (m >> 12 & 0xF0u) | (m << 4 & 0xF00u) | (m >> 8 & 0xF000u);
}

// Stores new B, G and R words (clamped by the pack) of the sixteen pixels
// at px whose bit in `keep` is set. The pixels go through memory, and the
// stores of those not kept go to a sink rather than take a branch each.
// With kAllFirst, sixteen to keep take a branch of their own that keeps
// them in registers: for the negative amounts, where only greys are left
// out and so that branch is nearly always taken. At a positive amount it
// would be mispredicted (the pixels of F = 0 are left out too), and the
// registers it takes are missed in the blocks.
template <bool kAllFirst>
inline void StorePixels(uint8_t *px, __m256i B, __m256i G, __m256i R, uint32_t keep,
                        const Shuffles &sh) {
  const __m256i bg = _mm256_packus_epi16(B, G);
  const __m256i ra = _mm256_packus_epi16(R, R);  // byte 3 is never stored
  const __m256i br = _mm256_unpacklo_epi32(bg, ra);  // B R of the first vector, B R of the second
  const __m256i ga = _mm256_unpackhi_epi32(bg, ra);
  const __m256i out0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(br, ga), sh.from_planes);
  const __m256i out1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(br, ga), sh.from_planes);
  if (kAllFirst && keep == 0xFFFFu) {
    PutPixels(px, out0);
    PutPixels(px + 32, out1);
    return;
  }
  alignas(32) uint32_t out[16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(out), out0);
  _mm256_store_si256(reinterpret_cast<__m256i *>(out + 8), out1);
  uint8_t sink[4];
  for (int32_t i = 0; i < 16; ++i) PutColour(keep >> i & 1 ? px + 4 * i : sink, out[i]);
}

// min and max of B, G, R per pixel, as words.
inline void MinMax(const Planes &pl, __m256i *mn, __m256i *mx) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i gb = _mm256_shuffle_epi32(pl.bg, _MM_SHUFFLE(1, 0, 3, 2));  // G then B
  *mx = _mm256_unpacklo_epi8(_mm256_max_epu8(_mm256_max_epu8(pl.bg, gb), pl.ra), zero);
  *mn = _mm256_unpacklo_epi8(_mm256_min_epu8(_mm256_min_epu8(pl.bg, gb), pl.ra), zero);
}

// With sixteen vector registers (x86-64) a block keeps its pixels' planes
// for its second half; with eight (32-bit x86) regrouping the pixels again
// costs less than the spills of keeping them.
#if defined(__x86_64__)
#define PXVIVID_KEEP_PLANES 1
#else
#define PXVIVID_KEEP_PLANES 0
#endif

// The factors of sixteen pixels at a positive k, one word per pixel: L * 256
// and 2F, 2F being 0 for a grey. c0 = the smallest divisor, 128 - k (1 for
// k = 128, where d = S = 0 is taken as 1).
struct Factors {
  __m256i L256, F2;
#if PXVIVID_KEEP_PLANES
  Planes pl;  // the pixels' planes, for the second half
#endif
};

inline Factors FactorsPositive(const uint8_t *px, __m256 c0, const Shuffles &sh) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i mn, mx;
  const Planes pl = ToPlanes(px, sh);
  MinMax(pl, &mn, &mx);
  const __m256i delta = _mm256_sub_epi16(mx, mn);
  const __m256i delta128 = _mm256_slli_epi16(delta, 7);  // at most 32640
  const __m256i sum = _mm256_add_epi16(mx, mn);
  // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
  const __m256i D = _mm256_max_epi16(
      _mm256_min_epi16(sum, _mm256_sub_epi16(_mm256_set1_epi16(510), sum)),
      _mm256_set1_epi16(1));
  // d = S if k + S >= 128, else 128 - k: the larger of the two.
  const __m256 d_lo = _mm256_max_ps(
      PixelSaturation(_mm256_unpacklo_epi16(delta128, zero), _mm256_unpacklo_epi16(D, zero)), c0);
  const __m256 d_hi = _mm256_max_ps(
      PixelSaturation(_mm256_unpackhi_epi16(delta128, zero), _mm256_unpackhi_epi16(D, zero)), c0);
  // 16384 / d fits a signed word; 2 * 16384 wraps, and less 256 gives 2F.
  const __m256i q = _mm256_packs_epi32(FactorQuotient(d_lo), FactorQuotient(d_hi));
  const __m256i F2 = _mm256_sub_epi16(_mm256_add_epi16(q, q), _mm256_set1_epi16(256));
  const __m256i grey = _mm256_cmpeq_epi16(delta, zero);
#if PXVIVID_KEEP_PLANES
  return Factors{_mm256_slli_epi16(_mm256_srli_epi16(sum, 1), 8), _mm256_andnot_si256(grey, F2),
                 pl};
#else
  return Factors{_mm256_slli_epi16(_mm256_srli_epi16(sum, 1), 8), _mm256_andnot_si256(grey, F2)};
#endif
}

// c + floor((c - L) * F / 128) from the channel times 256.
inline __m256i MovePositive(__m256i chi, const Factors &f) {
  return _mm256_add_epi16(_mm256_srli_epi16(chi, 8),
                          _mm256_mulhi_epi16(_mm256_sub_epi16(chi, f.L256), f.F2));
}

// Greys and pixels of F = 0 (which stay as they are) are not stored.
inline void ApplyPositive(uint8_t *px, const Factors &f, const Shuffles &sh) {
  const __m256i zero = _mm256_setzero_si256();
  const uint32_t keep = ~WordMask(_mm256_cmpeq_epi16(f.F2, zero)) & 0xFFFFu;
  if (keep == 0) return;
#if PXVIVID_KEEP_PLANES
  const Planes &pl = f.pl;
#else
  const Planes pl = ToPlanes(px, sh);
#endif
  StorePixels<false>(px, MovePositive(_mm256_unpacklo_epi8(zero, pl.bg), f),
              MovePositive(_mm256_unpackhi_epi8(zero, pl.bg), f),
              MovePositive(_mm256_unpacklo_epi8(zero, pl.ra), f), keep, sh);
}

// c + floor(((c - L) * 128) * (4k) / 65536): (c - L) * 128 fits a word, and
// (c - L) * 256 would wrap at c - L = 128, which a negative F does not turn
// into 0.
inline __m256i MoveNegative(__m256i c, __m256i L, __m256i k4) {
  return _mm256_add_epi16(c, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(c, L), 7), k4));
}

inline void StepNegative(uint8_t *px, __m256i k4, const Shuffles &sh) {
  const __m256i zero = _mm256_setzero_si256();
  const Planes pl = ToPlanes(px, sh);
  __m256i mn, mx;
  MinMax(pl, &mn, &mx);
  // Greys are not stored.
  const uint32_t keep = ~WordMask(_mm256_cmpeq_epi16(mx, mn)) & 0xFFFFu;
  if (keep == 0) return;
  const __m256i L = _mm256_srli_epi16(_mm256_add_epi16(mx, mn), 1);
  StorePixels<true>(px, MoveNegative(_mm256_unpacklo_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm256_unpackhi_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm256_unpacklo_epi8(pl.ra, zero), L, k4), keep, sh);
}

}  // namespace

void SaturationRow_AVX2(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  const int32_t whole = (width - 1) / 16 * 16;
  uint8_t *px = row;
  int32_t x = 0;
  const Shuffles sh = MakeShuffles();
  if (k > 0) {
    // In blocks: first the factors of a block's pixels, then their channels,
    // so that the long chains of the divisions of many pixels are in flight
    // at once.
    const __m256 c0 = _mm256_set1_ps(k < 128 ? static_cast<float>(128 - k) : 1.0f);
    constexpr int32_t kSteps = 4;  // 64 pixels per block
    Factors factors[kSteps];
    for (; x + 16 * kSteps <= whole; x += 16 * kSteps, px += 64 * kSteps) {
      for (int32_t i = 0; i < kSteps; ++i) factors[i] = FactorsPositive(px + 64 * i, c0, sh);
      for (int32_t i = 0; i < kSteps; ++i) ApplyPositive(px + 64 * i, factors[i], sh);
    }
    for (; x < whole; x += 16, px += 64) ApplyPositive(px, FactorsPositive(px, c0, sh), sh);
  } else {
    const __m256i k4 = _mm256_set1_epi16(static_cast<int16_t>(4 * k));
    for (; x < whole; x += 16, px += 64) StepNegative(px, k4, sh);
  }
  sse2::SaturationRow_SSE2(px, width - whole, k);
}

void PixelSaturations_AVX2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    const __m256i delta128 =
        _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(delta + i)), 7);
    const __m256 q =
        PixelSaturation(delta128, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(D + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(S + i), _mm256_cvttps_epi32(q));
  }
}

void FactorQuotients_AVX2(const int32_t *d, int32_t *q, int32_t count) {
  for (int32_t i = 0; i + 8 <= count; i += 8) {
    const __m256i di = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + i), FactorQuotient(_mm256_cvtepi32_ps(di)));
  }
}

}  // namespace avx2
}  // namespace pxvivid
