// The image walk of f_Saturation: the amount scaled once per call, then the
// rows in turn through the table it is given.
#include "vivid.h"

#include "fp_env.h"
#include "vivid_rows.h"

namespace pxvivid {
namespace {

int32_t ClampAmount(int32_t amount) {
  if (amount < -100) return -100;
  if (amount > 100) return 100;
  return amount;
}

// k = amount / 100 * 128 in single precision, truncated toward zero; for
// -100..100 it equals amount * 128 / 100 in integers. Kept out of line and
// out of interprocedural analysis so that its arithmetic stays inside the
// caller's FpEnvScope.
PXVIVID_OUT_OF_LINE int32_t ScaledAmount(int32_t amount) {
  const float fraction = static_cast<float>(amount) / 100.0f;
  const float scaled = fraction * 128.0f;
  return static_cast<int32_t>(scaled);
}

}  // namespace

int32_t Saturation(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                   int32_t amount, const VividRows &rows) {
  // Amount 0: the buffer is not accessed at all.
  if (amount == 0) return 0;
  const int32_t clamped = ClampAmount(amount);
  // The vector rows divide in single precision: the rows run inside the
  // guard too.
  FpEnvScope fp_env;
  const int32_t k = ScaledAmount(clamped);
  // The row pointer moves by stride one row at a time (no y * stride
  // product to overflow), and only when there is a next row to visit.
  uint8_t *row = image;
  for (int32_t y = 0; y < height; ++y) {
    if (y > 0) row += stride;
    rows.saturation_row(row, width, k);
  }
  return 0;
}

}  // namespace pxvivid
