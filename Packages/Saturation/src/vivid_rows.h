// The seam between f_Saturation and its per-row work: one constant table of
// row functions per instruction set, handed to the image walk as a
// parameter. The export passes RowsFor(BestIsa()); tests and benchmarks pass
// the table of each set the CPU supports.
#ifndef PXVIVID_VIVID_ROWS_H
#define PXVIVID_VIVID_ROWS_H

#include <stdint.h>

#include "cpu.h"

namespace pxvivid {

struct VividRows {
  Isa isa;  // the set these rows really use
  // Adjusts bytes 0..2 of the first `width` pixels of one row in place, as
  // SaturationRow_C does: byte 3 and grey pixels are never written, and
  // nothing after the last pixel's byte 2 is read. k is the scaled amount,
  // -128..128 and not 0.
  void (*saturation_row)(uint8_t *row, int32_t width, int32_t k);
};

// The table of `isa` when this build has rows for it, else the C table;
// .isa tells which one it is. Never checks the CPU: the caller does.
const VividRows &RowsFor(Isa isa);

// Everything f_Saturation does, with the given rows: amount 0 returns at
// once, the amount is clamped and scaled, and the rows are walked from the
// top, all floating-point work inside one FpEnvScope. Returns 0.
int32_t Saturation(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                   int32_t amount, const VividRows &rows);

}  // namespace pxvivid

#endif
