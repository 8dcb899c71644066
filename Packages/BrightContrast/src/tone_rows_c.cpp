// The plain rows: the statement of the behaviour, which every faster row
// matches byte for byte.
#include "tone_rows.h"

namespace pxtone {
namespace c {

// Each pixel's luminance is truncated before it is added.
uint64_t LumaSumRow_C(const uint8_t *row, int32_t width) {
  uint64_t sum = 0;
  const uint8_t *px = row;
  for (int32_t x = 0; x < width; ++x, px += 4) {
    const int32_t B = px[0], G = px[1], R = px[2];
    sum += static_cast<uint32_t>((299 * R + 587 * G + 114 * B) / 1000);
  }
  return sum;
}

void ApplyRow_C(uint8_t *row, int32_t width, const ToneMap &map) {
  const uint8_t *BC_MAP = map.BC_MAP;
  uint8_t *px = row;
  for (int32_t x = 0; x < width; ++x, px += 4) {
    px[0] = BC_MAP[px[0]];
    px[1] = BC_MAP[px[1]];
    px[2] = BC_MAP[px[2]];
  }
}

}  // namespace c
}  // namespace pxtone
