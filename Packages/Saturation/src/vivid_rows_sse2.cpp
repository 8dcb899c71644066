// The SSE2 row of f_Saturation: eight pixels per step, the same integer
// arithmetic as SaturationRow_C.
//
// A step takes two vectors of four pixels apart into channel planes (eight B
// then eight G, eight R then eight A). The per-pixel values then sit one
// pixel per 16-bit word, the same order as the channels once they are
// widened to words; only the divisions widen to 32-bit lanes. Two facts make
// the vector form exact:
// - Both divisions are single-precision divisions truncated toward zero.
//   S = delta * 128 / D divides two integers that are exact floats, so the
//   float quotient is the correctly rounded one. For it with
//   0 <= delta <= D <= 255, and for 16384 / d with 1 <= d <= 128, a quotient
//   that is not an integer lies at least 1 / D (resp. 1 / d) below the next
//   integer, far more than the half ulp a correctly rounded division can add
//   below 128 (resp. 16384); an integer quotient is exact. So the truncated
//   float quotient is the integer one (a test runs PixelSaturations_SSE2 and
//   FactorQuotients_SSE2 over every pair).
// - floor((c - L) * F / 128) is the high half of a 16 x 16-bit product:
//   ((c - L) * 256) * (2F) >> 16 for a positive amount (only c - L = 128,
//   which wraps, has F = 0: min 0 and max 255), and ((c - L) * 128) * (4k)
//   >> 16 for a negative one. The sum with c fits 16 bits, and the
//   saturating pack clamps it to 0..255.
// Stores write bytes 0..2 of a pixel, never byte 3, and of every pixel but
// the greys, as the plain row does (a pixel of F = 0, at a positive amount,
// is stored with its own bytes). Loads may cover byte 3 of a pixel inside
// the row, but nothing after the last pixel's byte 2 is read.
#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

#include "vivid_rows.h"

namespace pxvivid {
namespace sse2 {
namespace {

// S = delta * 128 / D per lane from delta128 = delta * 128, for 0 <= delta
// <= D, 1 <= D <= 255.
inline __m128i PixelSaturation(__m128i delta128, __m128i D) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(delta128), _mm_cvtepi32_ps(D)));
}

// 16384 / d per lane, for 1 <= d <= 128.
inline __m128i FactorQuotient(__m128i d) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(16384.0f), _mm_cvtepi32_ps(d)));
}

// Eight pixels as two vectors of four.
struct Pixels {
  __m128i v0, v1;
};

inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline Pixels LoadPixels(const uint8_t *px) { return Pixels{Load(px), Load(px + 16)}; }

// The last eight pixels of a row of `width` pixels (width >= 1), without
// reading past the last pixel's byte 2: the second vector is the 16 bytes
// that end there, moved down by one byte. Rows of fewer than eight pixels
// are copied (bytes 0..2 of the last pixel the last byte copied) into the
// top of a zeroed block, their last pixel in the last place.
inline Pixels LoadLastPixels(const uint8_t *row, int32_t width) {
  const ptrdiff_t bytes = 4 * ptrdiff_t{width} - 1;  // a row may exceed 2^31 bytes
  if (bytes >= 31) return Pixels{Load(row + bytes - 31), _mm_srli_si128(Load(row + bytes - 16), 1)};
  alignas(16) uint8_t block[32] = {};
  memcpy(block + 31 - bytes, row, static_cast<size_t>(bytes));
  return LoadPixels(block);
}

// The channel planes of eight pixels: bg holds eight B then eight G, ra
// eight R then eight A.
struct Planes {
  __m128i bg, ra;
};

inline Planes ToPlanes(const Pixels &px) {
  const __m128i v0 = px.v0, v1 = px.v1;
  const __m128i a = _mm_unpacklo_epi8(v0, v1);  // pixels 0, 4, 1, 5
  const __m128i b = _mm_unpackhi_epi8(v0, v1);  // pixels 2, 6, 3, 7
  const __m128i c = _mm_unpacklo_epi8(a, b);    // B, G, R, A of 0, 2, 4, 6
  const __m128i d = _mm_unpackhi_epi8(a, b);    // B, G, R, A of 1, 3, 5, 7
  return Planes{_mm_unpacklo_epi8(c, d), _mm_unpackhi_epi8(c, d)};
}

// Bytes 0..2 of the pixel at px from the low three bytes of `bgra`: a 16-bit
// store and an 8-bit one, so that byte 3 is never written (not even with
// the value it had).
inline void PutColour(uint8_t *px, uint32_t bgra) {
  const auto bg = static_cast<uint16_t>(bgra);
  memcpy(px, &bg, 2);
  px[2] = static_cast<uint8_t>(bgra >> 16);
}

// The colour bytes of the 4 pixels of v to p. Through general registers:
// cheaper than extracting words or bytes to memory, and byte-masked stores
// (maskmovdqu) are non-temporal and many times slower.
inline void PutPixels(uint8_t *p, __m128i v) {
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

// One bit per pixel, in pixel order, from words of all ones or zero.
inline uint32_t WordMask(__m128i words) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(words, words))) & 0xFFu;
}

// Where the new pixels of a step go: out0 and out1 hold eight pixels (byte
// 3 of each undefined), `keep` one bit per pixel that is to be stored.
// A step inside the row at px. Only greys are left out, so eight to keep,
// nearly every step of a photograph, take a branch of their own that keeps
// the pixels in registers. Otherwise the pixels go through memory, and the
// stores of those not kept go to a sink rather than take a branch each.
struct AtStep {
  uint8_t *px;
  void operator()(__m128i out0, __m128i out1, uint32_t keep) const {
    if (keep == 0xFFu) {
      PutPixels(px, out0);
      PutPixels(px + 16, out1);
      return;
    }
    alignas(16) uint32_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), out0);
    _mm_store_si128(reinterpret_cast<__m128i *>(out + 4), out1);
    uint8_t sink[4];
    for (int32_t i = 0; i < 8; ++i) PutColour(keep >> i & 1 ? px + 4 * i : sink, out[i]);
  }
};

// The step of LoadLastPixels: its last pixel is the row's last, and `keep`
// holds only pixels of the row.
struct AtRowEnd {
  uint8_t *row;
  int32_t width;
  void operator()(__m128i out0, __m128i out1, uint32_t keep) const {
    alignas(16) uint32_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), out0);
    _mm_store_si128(reinterpret_cast<__m128i *>(out + 4), out1);
    for (int32_t i = 0; i < 8; ++i)
      if (keep >> i & 1) PutColour(row + 4 * (ptrdiff_t{width} - 8 + i), out[i]);
  }
};

// New B, G and R words (clamped by the pack) of eight pixels to `at`.
template <typename At>
inline void StorePixels(const At &at, __m128i B, __m128i G, __m128i R, uint32_t keep) {
  const __m128i bg = _mm_packus_epi16(B, G);
  const __m128i ra = _mm_packus_epi16(R, R);  // byte 3 is never stored
  const __m128i br = _mm_unpacklo_epi8(bg, ra);
  const __m128i ga = _mm_unpackhi_epi8(bg, ra);
  at(_mm_unpacklo_epi8(br, ga), _mm_unpackhi_epi8(br, ga), keep);
}

// min and max of B, G, R per pixel, as words.
inline void MinMax(const Planes &pl, __m128i *mn, __m128i *mx) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i gb = _mm_shuffle_epi32(pl.bg, _MM_SHUFFLE(1, 0, 3, 2));  // G then B
  *mx = _mm_unpacklo_epi8(_mm_max_epu8(_mm_max_epu8(pl.bg, gb), pl.ra), zero);
  *mn = _mm_unpacklo_epi8(_mm_min_epu8(_mm_min_epu8(pl.bg, gb), pl.ra), zero);
}

// The factors of eight pixels at a positive k, one word per pixel: L * 256
// and 2F, and in *keep the pixels that are not grey (for a grey, whose S is
// 0, the factors are those of S = 0, never used). c0 = the smallest
// divisor, 128 - k (1 for k = 128, where d = S = 0 is taken as 1), in each
// 32-bit lane.
struct Factors {
  __m128i L256, F2;
  Planes pl;  // the pixels' planes, for the second half
};

inline Factors FactorsPositive(const Pixels &px, __m128i c0, uint32_t *keep) {
  const __m128i zero = _mm_setzero_si128();
  __m128i mn, mx;
  const Planes pl = ToPlanes(px);
  MinMax(pl, &mn, &mx);
  const __m128i delta = _mm_sub_epi16(mx, mn);
  const __m128i delta128 = _mm_slli_epi16(delta, 7);  // at most 32640
  const __m128i sum = _mm_add_epi16(mx, mn);
  // D = sum below L = 128, else 510 - sum; 1 for greys, whose S is 0 anyway.
  const __m128i D = _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi16(_mm_set1_epi16(510), sum)),
                                  _mm_set1_epi16(1));
  // d = S if k + S >= 128, else 128 - k: the larger of the two. The lanes
  // hold 0..128, so the 16-bit max acts on 32-bit lanes.
  const __m128i d_lo = _mm_max_epi16(
      PixelSaturation(_mm_unpacklo_epi16(delta128, zero), _mm_unpacklo_epi16(D, zero)), c0);
  const __m128i d_hi = _mm_max_epi16(
      PixelSaturation(_mm_unpackhi_epi16(delta128, zero), _mm_unpackhi_epi16(D, zero)), c0);
  // 16384 / d fits a signed word; 2 * 16384 wraps, and less 256 gives 2F.
  const __m128i q = _mm_packs_epi32(FactorQuotient(d_lo), FactorQuotient(d_hi));
  const __m128i F2 = _mm_sub_epi16(_mm_add_epi16(q, q), _mm_set1_epi16(256));
  *keep = ~WordMask(_mm_cmpeq_epi16(delta, zero)) & 0xFFu;
  return Factors{_mm_slli_epi16(_mm_srli_epi16(sum, 1), 8), F2, pl};
}

// c + floor((c - L) * F / 128) from the channel times 256.
inline __m128i MovePositive(__m128i chi, const Factors &f) {
  return _mm_add_epi16(_mm_srli_epi16(chi, 8), _mm_mulhi_epi16(_mm_sub_epi16(chi, f.L256), f.F2));
}

// The pixels of `keep`: FactorsPositive's, all but the greys, less those of
// the last group that an earlier one had. A pixel of F = 0 is stored with
// its own bytes, as the plain row stores it: leaving it out too would take
// the stores of most steps off their all-kept branch.
template <typename At>
inline void ApplyPositive(const At &at, const Factors &f, uint32_t keep) {
  const __m128i zero = _mm_setzero_si128();
  if (keep == 0) return;
  const Planes &pl = f.pl;
  StorePixels(at, MovePositive(_mm_unpacklo_epi8(zero, pl.bg), f),
              MovePositive(_mm_unpackhi_epi8(zero, pl.bg), f),
              MovePositive(_mm_unpacklo_epi8(zero, pl.ra), f), keep);
}

// c + floor(((c - L) * 128) * (4k) / 65536): (c - L) * 128 fits a word, and
// (c - L) * 256 would wrap at c - L = 128, which a negative F does not turn
// into 0.
inline __m128i MoveNegative(__m128i c, __m128i L, __m128i k4) {
  return _mm_add_epi16(c, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(c, L), 7), k4));
}

// Greys are not stored; `keep` as for ApplyPositive.
template <typename At>
inline void StepNegative(const At &at, const Pixels &pixels, __m128i k4, uint32_t keep = 0xFFu) {
  const __m128i zero = _mm_setzero_si128();
  const Planes pl = ToPlanes(pixels);
  __m128i mn, mx;
  MinMax(pl, &mn, &mx);
  keep &= ~WordMask(_mm_cmpeq_epi16(mx, mn));
  if (keep == 0) return;
  const __m128i L = _mm_srli_epi16(_mm_add_epi16(mx, mn), 1);
  StorePixels(at, MoveNegative(_mm_unpacklo_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm_unpackhi_epi8(pl.bg, zero), L, k4),
              MoveNegative(_mm_unpacklo_epi8(pl.ra, zero), L, k4), keep);
}

}  // namespace

void SaturationRow_SSE2(uint8_t *row, int32_t width, int32_t k) {
  if (width <= 0) return;
  // Whole steps up to the one that holds the last pixel; that one comes from
  // LoadLastPixels, which holds the last eight, and stores only those of
  // them that no step had.
  const int32_t whole = (width - 1) / 8 * 8;
  const int32_t left = width - whole;  // 1..8
  const AtRowEnd last{row, width};
  const uint32_t keep_last = (0xFFu << (8 - left)) & 0xFFu;
  uint8_t *px = row;
  int32_t x = 0;
  if (k > 0) {
    // In blocks: first the factors of a block's pixels, then their channels,
    // so that the long chains of the divisions of many pixels are in flight
    // at once.
    const __m128i c0 = _mm_set1_epi32(k < 128 ? 128 - k : 1);
    constexpr int32_t kSteps = 8;  // 64 pixels per block
    Factors factors[kSteps];
    uint32_t keeps[kSteps];
    for (; x + 8 * kSteps <= whole; x += 8 * kSteps, px += 32 * kSteps) {
      for (int32_t i = 0; i < kSteps; ++i)
        factors[i] = FactorsPositive(LoadPixels(px + 32 * i), c0, &keeps[i]);
      for (int32_t i = 0; i < kSteps; ++i) ApplyPositive(AtStep{px + 32 * i}, factors[i], keeps[i]);
    }
    uint32_t keep;
    for (; x < whole; x += 8, px += 32) {
      const Factors f = FactorsPositive(LoadPixels(px), c0, &keep);
      ApplyPositive(AtStep{px}, f, keep);
    }
    const Factors f = FactorsPositive(LoadLastPixels(row, width), c0, &keep);
    ApplyPositive(last, f, keep & keep_last);
  } else {
    const __m128i k4 = _mm_set1_epi16(static_cast<int16_t>(4 * k));
    for (; x < whole; x += 8, px += 32) StepNegative(AtStep{px}, LoadPixels(px), k4);
    StepNegative(last, LoadLastPixels(row, width), k4, keep_last);
  }
}

void PixelSaturations_SSE2(const int32_t *delta, const int32_t *D, int32_t *S, int32_t count) {
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    const __m128i delta128 =
        _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i)), 7);
    const __m128i q =
        PixelSaturation(delta128, _mm_loadu_si128(reinterpret_cast<const __m128i *>(D + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(S + i), q);
  }
}

void FactorQuotients_SSE2(const int32_t *d, int32_t *q, int32_t count) {
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    const __m128i r = FactorQuotient(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q + i), r);
  }
}

}  // namespace sse2
}  // namespace pxvivid
