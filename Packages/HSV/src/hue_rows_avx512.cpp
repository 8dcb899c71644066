// The AVX-512 row of f_HSVAdjust: the row of hue_rows_simd.h over V512,
// sixteen pixels at a time. Its own form is the byte-masked load and store
// (AVX-512BW): each touches bytes 0..2 of the pixels it covers and nothing
// else, so byte 3 is neither read nor written, a row of any width ends with a
// shorter group instead of an overlapping one, and no byte past the last
// pixel's byte 2 is touched (a masked-out byte cannot fault).
#include "hue_rows_simd.h"

namespace pxhue {
namespace avx512 {
namespace {

// The byte masks of the first n pixels of a group, n = 0..16: 0x7 in each of
// the first n nibbles. A table, since the 32-bit build has no 64-bit bit
// instructions (BZHI) and no 64-bit moves into mask registers; a mask
// register loads an entry from memory in either mode.
struct ColourMasks {
  uint64_t of[V512::kLanes + 1];
};

constexpr ColourMasks MakeColourMasks() {
  ColourMasks masks{};
  uint64_t mask = 0;
  for (int n = 0; n <= V512::kLanes; ++n) {
    masks.of[n] = mask;
    if (n < V512::kLanes) mask |= uint64_t{7} << (4 * n);
  }
  return masks;
}

constexpr ColourMasks kColourMasks = MakeColourMasks();
static_assert(kColourMasks.of[1] == 0x7 && kColourMasks.of[16] == 0x7777777777777777u,
              "bytes 0..2 of each pixel");

// How far ahead of the group being loaded the row's bytes are asked into the
// cache. The byte-masked loads do not start the processor's own prefetching
// of the lines that follow (on a 24-megapixel image each group waited for
// memory), so the row asks for them itself: two runs ahead.
constexpr ptrdiff_t kPrefetchAhead = 1024;

// Pixels per run, as in RowByRuns: each stage over the whole run, through
// small buffers. Eight groups.
constexpr int32_t kRun = 8 * V512::kLanes;

}  // namespace

void HsvAdjustRow_AVX512(uint8_t *row, int32_t width, const HueShift &shift) {
  constexpr int32_t kLanes = V512::kLanes;
  const ShiftV<V512> shift_v(shift);
  RunBuffersOf<kRun> b;
  // The last pixel's byte 2: the prefetches ask for no line past the one
  // holding it, so they stay within the row's own bytes.
  const uint8_t *const row_end = row + 4 * static_cast<ptrdiff_t>(width) - 2;
  int32_t run = 0;
  for (int32_t x = 0; x < width; x += run) {
    run = width - x < kRun ? width - x : kRun;
    uint8_t *px = row + 4 * static_cast<ptrdiff_t>(x);
    for (int32_t k = 0; k < run; k += kLanes) {
      const __mmask64 mask = kColourMasks.of[run - k < kLanes ? run - k : kLanes];
      const uint8_t *ahead = px + 4 * k + kPrefetchAhead;
      V512::Prefetch(ahead < row_end ? ahead : row_end);
      PutFirst<V512>(b, k, ToHsv<V512>(V512::LoadColourBytes(px + 4 * k, mask), shift_v));
    }
    for (int32_t k = 0; k < run; k += kLanes) HueStage<V512>(b, k);
    for (int32_t k = 0; k < run; k += kLanes) ShiftStage<V512>(b, k, shift_v);
    for (int32_t k = 0; k < run; k += kLanes) SectorStage<V512>(b, k);
    for (int32_t k = 0; k < run; k += kLanes) LevelStage<V512>(b, k);
    for (int32_t k = 0; k < run; k += kLanes) {
      const __mmask64 mask = kColourMasks.of[run - k < kLanes ? run - k : kLanes];
      V512::StoreColourBytes(px + 4 * k, mask, ColourStage<V512>(b, k));
    }
  }
}

}  // namespace avx512
}  // namespace pxhue
