// The internal entry of f_BrightContrast: clamps, the luminance pass, the
// map and the second pass, with the rows of one instruction set.
#include "tone.h"

#include <stddef.h>

#include "fp_env.h"
#include "tone_rows.h"

namespace pxtone {
namespace {

int32_t ClampSetting(int32_t value) {
  if (value < -100) value = -100;
  if (value >= 100) value = 100;
  return value;
}

int32_t ClampByte(int32_t value) {
  if (value < 0) return 0;
  if (value >= 255) return 255;
  return value;
}

// Clamps z to 0..255 with two ordered comparisons (+inf gives 255, -inf 0,
// NaN 255) and truncates toward zero.
int32_t ClampLevel(float z) {
  if (z < 0.0f) z = 0.0f;
  if (!(z < 255.0f)) z = 255.0f;
  return static_cast<int32_t>(z);
}

// BC_MAP[k] is the new value of a channel byte k. Single precision
// throughout, one operation at a time.
void BuildMap(uint8_t BC_MAP[256], int32_t M, int32_t b, int32_t c, float &factor) {
  const float mean = static_cast<float>(M);
  if (c > 0) {
    const float f = 1.0f / (1.0f - static_cast<float>(c) / 100.0f);
    factor = f;
    for (int32_t k = 0; k < 256; ++k) {
      const int32_t v = ClampByte(k + b);
      const float z = mean + static_cast<float>(v - M) * f;
      BC_MAP[k] = static_cast<uint8_t>(ClampLevel(z));
    }
  } else {
    const float f = static_cast<float>(c) / 100.0f + 1.0f;
    factor = f;
    for (int32_t k = 0; k < 256; ++k) {
      const float z = mean + static_cast<float>(k - M) * f;
      BC_MAP[k] = static_cast<uint8_t>(ClampByte(ClampLevel(z) + b));
    }
  }
}

// The constraints of all 256 entries on C for one slope A and shift s. On
// success C holds a value that meets them all; otherwise `raise` tells
// whether a larger A would help (the entry that bounds C from below lies
// above the one that bounds it from above).
bool OffsetFor(const ToneMap &map, uint32_t A, int32_t s, int32_t &C, bool &raise) {
  int32_t lo = -32768, hi = 32767, k_lo = 0, k_hi = 0;
  for (int32_t k = 0; k < 256; ++k) {
    const int32_t u = LineInput(map, k);
    const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(u) * 256u * A) >> 16);
    const int32_t t = map.BC_MAP[k];
    if (t != 0 && (t << s) - y > lo) {
      lo = (t << s) - y;
      k_lo = k;
    }
    if (t != 255 && (t << s) + (1 << s) - 1 - y < hi) {
      hi = (t << s) + (1 << s) - 1 - y;
      k_hi = k;
    }
  }
  C = lo;
  raise = k_lo > k_hi;
  return lo <= hi;
}

// Row y at image + y * stride, the product formed in 64 bits. The caller
// guarantees that every row lies in its buffer, so the offset fits a pointer.
uint8_t *RowAt(uint8_t *image, int32_t y, int32_t stride) {
  return image + static_cast<ptrdiff_t>(int64_t{y} * stride);
}

}  // namespace

__attribute__((noinline)) void BuildToneMap(ToneMap &map, int32_t M, int32_t b, int32_t c) {
  BuildMap(map.BC_MAP, M, b, c, map.f);
  map.M = M;
  map.pre_add = static_cast<uint8_t>(c > 0 && b > 0 ? b : 0);
  map.pre_sub = static_cast<uint8_t>(c > 0 && b < 0 ? -b : 0);
  map.post_add = static_cast<int16_t>(c > 0 ? 0 : b);
  map.linear = false;
  map.line_pre = false;
  map.A = 0;
  map.C = 0;
  map.shift = 0;
  map.step = false;
  map.step_at = 0;
}

namespace {

// The table is a line of slope f through the levels, clamped, with
// single-precision rounding in each entry; most tables are exactly the floor
// of some line in 16-bit fixed point. Finest shift first; for each, a
// bisection on A around f * 256 * 2^s. Every candidate is checked on all 256
// entries before it is taken.
void FitLinearForm(ToneMap &map) {
  map.linear = false;
  // A constant table is the flat line, whatever f is (infinite at c = 100).
  int32_t same = 1;
  while (same < 256 && map.BC_MAP[same] == map.BC_MAP[0]) ++same;
  if (same == 256) {
    map.A = 0;
    map.C = static_cast<int16_t>(map.BC_MAP[0]);
    map.shift = 0;
    map.linear = true;
    return;
  }
  // f * 256 * 2^7, exact (a power of two): integer arithmetic from here on.
  // f is at most 100 unless it is infinite (c = 100), where no line fits.
  const float scaled = map.f * 32768.0f;
  if (!(scaled >= 0.0f && scaled < 4194304.0f)) return;
  const int32_t finest = static_cast<int32_t>(scaled);
  // A line in k first, then one in k + b clamped.
  for (int32_t pre = 0; pre < 2; ++pre) {
    map.line_pre = pre != 0;
    if (map.line_pre && map.pre_add == 0 && map.pre_sub == 0) break;
    for (int32_t s = 7; s >= 0; --s) {
      const int32_t target = finest >> (7 - s);
      if (target > 32895 + 64) continue;
      int32_t a_lo = target - 64 < 0 ? 0 : target - 64;
      int32_t a_hi = target + 64 > 32895 ? 32895 : target + 64;
      while (a_lo <= a_hi) {
        const int32_t A = a_lo + (a_hi - a_lo) / 2;
        int32_t C = 0;
        bool raise = false;
        if (OffsetFor(map, static_cast<uint32_t>(A), s, C, raise)) {
          map.A = static_cast<uint16_t>(A);
          map.C = static_cast<int16_t>(C);
          map.shift = s;
          bool exact = true;
          for (int32_t k = 0; k < 256 && exact; ++k)
            exact = LinearEntry(map, k) == map.BC_MAP[k];
          if (exact) {
            map.linear = true;
            return;
          }
          break;
        }
        if (raise)
          a_lo = A + 1;
        else
          a_hi = A - 1;
      }
    }
  }
  map.line_pre = false;
  map.A = 0;
  map.C = 0;
  map.shift = 0;
}

// 0 below some level and 255 from it on. Constant tables are lines.
void FitStepForm(ToneMap &map) {
  int32_t k = 0;
  while (k < 256 && map.BC_MAP[k] == 0) ++k;
  const int32_t step_at = k;
  while (k < 256 && map.BC_MAP[k] == 255) ++k;
  if (k != 256 || step_at == 0 || step_at == 256) return;
  map.step = true;
  map.step_at = static_cast<uint8_t>(step_at);
}

}  // namespace

__attribute__((noinline)) void FitIntegerForm(ToneMap &map) {
  map.step = false;
  FitLinearForm(map);
  if (!map.linear) FitStepForm(map);
}

int32_t BrightContrast(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                       int32_t brightness, int32_t contrast, const ToneRows &rows) {
  const int32_t b = ClampSetting(brightness);
  const int32_t c = ClampSetting(contrast);
  // No pixels, no mean: nothing is read or written. A negative width or
  // height visits no pixel either.
  if (width <= 0 || height <= 0) return 0;

  // The sum and the pixel count are 64-bit, so the mean is exact for any
  // image that memory can hold.
  uint64_t sum = 0;
  for (int32_t y = 0; y < height; ++y) sum += rows.luma_sum(RowAt(image, y, stride), width);
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const int32_t M = static_cast<int32_t>(sum / count);

  ToneMap map;
  FpEnvScope fp_env;  // the map and any row that evaluates it in float
  BuildToneMap(map, M, b, c);
  if (rows.fit_integer_form) FitIntegerForm(map);
  // In turn, each row after the one before it is written: where rows
  // overlap, a byte is mapped once for each row it belongs to.
  for (int32_t y = 0; y < height; ++y) rows.apply(RowAt(image, y, stride), width, map);
  return 0;
}

}  // namespace pxtone
