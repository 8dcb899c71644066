// BrightContrast: the internal entry of f_BrightContrast, which takes the
// table of rows to use as a parameter, and the two steps of its map that
// tests call apart. The export passes the table of the newest set the CPU
// supports; tests and benchmarks pass each table in turn.
#ifndef PXTONE_TONE_H
#define PXTONE_TONE_H

#include <stdint.h>

namespace pxtone {

struct ToneMap;
struct ToneRows;

// f_BrightContrast with a given table of rows: clamps, both passes, the map.
int32_t BrightContrast(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                       int32_t brightness, int32_t contrast, const ToneRows &rows);

// Fills BC_MAP and the formula inputs from the mean M and the clamped
// settings b and c; leaves `linear` and `step` false. Single precision: call
// it inside FpEnvScope.
void BuildToneMap(ToneMap &map, int32_t M, int32_t b, int32_t c);

// Looks for a form of map.BC_MAP that the vector rows apply with integer
// steps: first the line (LinearEntry), then the threshold. Sets `linear` or
// `step` only when the form gives BC_MAP[k] for every k. Reads map.f: call
// it inside FpEnvScope.
void FitIntegerForm(ToneMap &map);

}  // namespace pxtone

#endif
