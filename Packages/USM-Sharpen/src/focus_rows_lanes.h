// The row functions lane by lane from a start lane: the C rows are these
// from lane 0, and the vector rows finish their tails with them. Internal
// linkage, so each file (and its instruction-set flags) keeps its own copy.
#ifndef PXFOCUS_FOCUS_ROWS_LANES_H
#define PXFOCUS_FOCUS_ROWS_LANES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "focus_rows.h"

namespace pxfocus {
namespace {

inline uint8_t QuotientLane(uint32_t n, const Divisor &d) {
  return static_cast<uint8_t>((uint64_t{n} * d.multiplier) >> d.shift);
}

inline void TapsLanes(const uint8_t *center, const uint8_t *const *minus,
                      const uint8_t *const *plus, const uint16_t *w, int32_t r,
                      const Divisor &d, size_t begin, size_t n, uint8_t *out) {
  for (size_t i = begin; i < n; ++i) {
    uint32_t sum = uint32_t{w[0]} * center[i];
    for (int32_t k = 1; k <= r; ++k) {
      const auto t = static_cast<size_t>(k - 1);
      sum += uint32_t{w[k]} * (uint32_t{minus[t][i]} + plus[t][i]);
    }
    out[i] = QuotientLane(sum, d);
  }
}

inline void DeltaLanes(const uint8_t *const *plus, const uint8_t *const *minus,
                       const int16_t *c, int32_t count, size_t begin, size_t n,
                       int16_t *delta) {
  for (size_t i = begin; i < n; ++i) {
    int32_t sum = 0;
    for (int32_t j = 0; j < count; ++j) {
      const auto t = static_cast<size_t>(j);
      sum += c[t] * (int32_t{plus[t][i]} - int32_t{minus[t][i]});
    }
    delta[i] = static_cast<int16_t>(sum);
  }
}

inline void AccumulateLanes(uint32_t *sums, const int16_t *delta, const Divisor &d,
                            size_t begin, size_t n, uint8_t *out) {
  for (size_t i = begin; i < n; ++i) {
    sums[i] += static_cast<uint32_t>(static_cast<int32_t>(delta[i]));
    out[i] = QuotientLane(sums[i], d);
  }
}

inline void DivideLanes(const uint32_t *sums, const Divisor &d, size_t begin, size_t n,
                        uint8_t *out) {
  for (size_t i = begin; i < n; ++i) out[i] = QuotientLane(sums[i], d);
}

inline void ThresholdLanes(const uint8_t *image, const uint8_t *blurred, int32_t threshold,
                           size_t begin, size_t n, uint8_t *mask) {
  for (size_t i = begin; i < n; ++i) {
    int32_t diff = int32_t{image[i]} - int32_t{blurred[i]};
    if (diff < 0) diff = -diff;
    mask[i] = diff >= threshold ? 128 : 0;
  }
}

// floor(n / S) for the 64-bit sums of the widest kernels, n <= 255 S and
// S < 2^40, without a 64-bit division: n and S are exact as doubles, the
// quotient through the reciprocal is within one of the true one, and the
// products below (at most 256 S) put it right.
inline uint8_t WideQuotientLane(uint64_t n, uint64_t S, double reciprocal) {
  auto q = static_cast<uint64_t>(static_cast<double>(n) * reciprocal);
  if (q > 255) q = 255;
  while (q * S > n) --q;
  while (q < 255 && (q + 1) * S <= n) ++q;
  return static_cast<uint8_t>(q);
}

inline void WideDivideLanes(const uint64_t *sums, uint64_t S, double reciprocal, size_t begin,
                            size_t n, uint8_t *out) {
  for (size_t i = begin; i < n; ++i) out[i] = WideQuotientLane(sums[i], S, reciprocal);
}

// Bytes 0..2 of a pixel from the low 24 bits of `px`, and not byte 3: a
// 16-bit and an 8-bit store. The vector mixes store every pixel this way
// (no vector store of the base sets can leave out the bytes between).
inline void StorePixelColours(uint32_t px, uint8_t *to) {
  const auto low = static_cast<uint16_t>(px);
  memcpy(to, &low, 2);
  to[2] = static_cast<uint8_t>(px >> 16);
}

inline void OpaquePixels(const uint8_t *in, size_t begin, size_t pixels, uint8_t *out) {
  for (size_t p = begin; p < pixels; ++p) {
    out[4 * p] = in[4 * p];
    out[4 * p + 1] = in[4 * p + 1];
    out[4 * p + 2] = in[4 * p + 2];
    out[4 * p + 3] = 255;
  }
}

// Pixels begin..pixels - 1 of 4 bytes to their colour bytes, 3 to a pixel
// (byte 3 not read), and back with byte 3 = 255.
inline void PackPixels(const uint8_t *in, size_t begin, size_t pixels, uint8_t *out) {
  for (size_t p = begin; p < pixels; ++p)
    for (size_t c = 0; c < 3; ++c) out[3 * p + c] = in[4 * p + c];
}
inline void ExpandPixels(const uint8_t *in, size_t begin, size_t pixels, uint8_t *out) {
  for (size_t p = begin; p < pixels; ++p) {
    for (size_t c = 0; c < 3; ++c) out[4 * p + c] = in[3 * p + c];
    out[4 * p + 3] = 255;
  }
}

// >> on a negative int32_t is an arithmetic shift (rounds toward minus
// infinity).
inline void MixPixels(uint8_t *image, const uint8_t *blurred, const uint8_t *mask, int32_t q,
                      size_t begin, size_t pixels) {
  for (size_t p = begin; p < pixels; ++p)
    for (size_t c = 0; c < 3; ++c) {
      const size_t at = 4 * p + c;
      const int32_t o = image[at];
      const int32_t b = blurred[at];
      const int32_t m = mask[at];
      const int32_t s = o + (((o - b) * q) >> 7);
      int32_t v = (m * s + o * (128 - m)) >> 7;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      image[at] = static_cast<uint8_t>(v);
    }
}

}  // namespace
}  // namespace pxfocus

#endif
