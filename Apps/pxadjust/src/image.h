// The pixel buffer pxadjust hands to the libraries, and its way in from an
// image file or the built-in chart and out to a PNG file.
#ifndef PXADJUST_IMAGE_H
#define PXADJUST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pxadjust {

// B, G, R, A bytes; row y at y * stride; the `stride - 4 * width` bytes after
// each row's last pixel are padding.
struct BgraImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> bytes;  // height * stride

  uint8_t *Row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
  const uint8_t *Row(int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
  }
};

// Byte written into the row padding before the first adjustment.
constexpr uint8_t kPadFill = 0xA5;
// Width of the gap between the two halves of a --compare picture.
constexpr int32_t kCompareGap = 8;
// The widest picture the PNG encoder takes: it chooses each row's filter by
// an int sum of up to 128 per byte, 4 * 128 * width, which must not exceed
// INT_MAX (2^31 - 1).
constexpr int64_t kMaxPngRowPixels = ((int64_t{1} << 31) - 1) / (4 * 128);
static_assert(kMaxPngRowPixels == 4194303, "rows of at most 2^22 - 1 pixels");
// The most rows and columns stb_image decodes (its STBI_MAX_DIMENSIONS).
constexpr int64_t kMaxReadSide = int64_t{1} << 24;

struct Failure {
  int code = 0;
  std::string message;
};

// What a buffer is laid out for: `pad` bytes after each row, and whether
// the PNG is written from it (alone or, with `compare`, beside its copy).
// The whole input of a --crop is only copied from: neither padded nor
// written.
struct BufferUse {
  int32_t pad = 0;
  bool written = true;
  bool compare = false;
};

// Checks, in 64 bits, that a width x height image can be laid out for `use`:
// every row offset and the whole buffer within the 32-bit signed range the
// libraries take and, if it is written, the picture within what the PNG
// encoder takes (rows of at most kMaxPngRowPixels, 1.25 GiB of filtered
// rows). Sets `stride` and returns true if so.
bool PlanLayout(int64_t width, int64_t height, const BufferUse &use, int32_t *stride,
                Failure *failure);

// Allocates the buffer for the planned layout; the padding gets kPadFill.
bool AllocateImage(int32_t width, int32_t height, int32_t stride, BgraImage *image,
                   Failure *failure);

// Reads a PNG, JPEG, BMP or TGA file into a buffer laid out for `use`.
// Alpha is 255 where the file has none. A file that cannot hold the pixels
// its header claims fails with kExitBadInput before anything is decoded
// (CheckImageHeader), a claim beyond the layout with kExitTooLarge.
bool LoadImageFile(const std::string &path, const BufferUse &use, BgraImage *image,
                   Failure *failure);

// Copies the width x height rectangle at (x, y) of `in` into `out`, laid
// out for `use`. A rectangle that does not lie within `in` fails with
// kExitUsage.
bool CropImage(const BgraImage &in, int32_t x, int32_t y, int32_t width, int32_t height,
               const BufferUse &use, BgraImage *out, Failure *failure);

// The picture to save: `after` alone, or `before` and `after` side by side.
// Returns packed RGBA rows.
std::vector<uint8_t> OutputPixels(const BgraImage *before, const BgraImage &after,
                                  int32_t *width, int32_t *height);

// Encodes packed RGBA as PNG into a temporary file beside `path` and renames
// it to `path` once it is complete; on failure nothing is left behind.
bool WritePngFile(const std::string &path, const std::vector<uint8_t> &rgba, int32_t width,
                  int32_t height, Failure *failure);

}  // namespace pxadjust

#endif
