// Saturation: the internal entry of f_Saturation, which takes the table of
// rows to use as a parameter. The export passes RowsFor(BestIsa()); tests
// and benchmarks pass the table of each set the CPU supports.
#ifndef PXVIVID_VIVID_H
#define PXVIVID_VIVID_H

#include <stdint.h>

namespace pxvivid {

struct VividRows;

// Everything f_Saturation does, with the given rows: amount 0 returns at
// once, the amount is clamped and scaled, and the rows are walked from the
// top, all floating-point work inside one FpEnvScope. Returns 0.
int32_t Saturation(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                   int32_t amount, const VividRows &rows);

}  // namespace pxvivid

#endif
