// The scalar row of f_Saturation: integer HSL saturation, pixel by pixel.
#include "vivid_rows.h"

namespace pxvivid {
namespace {

// floor(p / 128). A right shift of a negative int is implementation-defined
// before C++20, so negative products are shifted as their complement, which
// is non-negative: ~(~p >> 7) is the arithmetic shift, and compilers emit a
// single sar for it.
constexpr int32_t ShiftRight7(int32_t p) { return p >= 0 ? p >> 7 : ~(~p >> 7); }

static_assert(ShiftRight7(75) == 0 && ShiftRight7(-75) == -1, "floor, not truncation");
static_assert(ShiftRight7(-128) == -1 && ShiftRight7(-129) == -2, "floor, not truncation");
static_assert(ShiftRight7(-16384 * 128) == -16384, "exact multiples");

int32_t ClampByte(int32_t value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return value;
}

int32_t Min3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = a < b ? a : b;
  return m < c ? m : c;
}

int32_t Max3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = a > b ? a : b;
  return m > c ? m : c;
}

// F in units of 1/128 for a pixel of saturation S (0..128).
int32_t Factor(int32_t k, int32_t S) {
  if (k < 0) return k;
  int32_t d = (k + S >= 128) ? S : 128 - k;
  // Only k = 128 with S = 0 gets here with d = 0 (max - min of 1, min
  // 64..190). Such a pixel takes the largest finite factor, that of d = 1,
  // which its S = 1 neighbours get at the same amount.
  if (d == 0) d = 1;
  return 16384 / d - 128;
}

}  // namespace

namespace c {

void SaturationRow_C(uint8_t *row, int32_t width, int32_t k) {
  uint8_t *px = row;
  for (int32_t x = 0; x < width; ++x, px += 4) {
    const int32_t B = px[0], G = px[1], R = px[2];
    const int32_t min = Min3(R, G, B);
    const int32_t max = Max3(R, G, B);
    const int32_t delta = max - min;
    if (delta == 0) continue;  // grey: not written at all
    const int32_t sum = max + min;
    const int32_t L = sum >> 1;  // sum >= 1
    const int32_t S = L < 128 ? (delta * 128) / sum : (delta * 128) / (510 - sum);
    const int32_t F = Factor(k, S);
    // |c - L| <= 128 and F <= 16256: the products fit in 32 bits.
    const int32_t newB = B + ShiftRight7((B - L) * F);
    const int32_t newG = G + ShiftRight7((G - L) * F);
    const int32_t newR = R + ShiftRight7((R - L) * F);
    px[0] = static_cast<uint8_t>(ClampByte(newB));
    px[1] = static_cast<uint8_t>(ClampByte(newG));
    px[2] = static_cast<uint8_t>(ClampByte(newR));
  }
}

}  // namespace c

}  // namespace pxvivid
