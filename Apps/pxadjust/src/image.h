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
  bool alpha = false;          // read with alpha: written with it
  std::string format;          // as read: "PNG", "JPEG", "BMP", "TGA" ("" for the chart)
  std::vector<uint8_t> bytes;  // height * stride

  uint8_t *Row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
  const uint8_t *Row(int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
  }
};

// Byte written into the row padding before the first adjustment.
constexpr uint8_t kPadFill = 0xA5;
// The formats pxadjust writes.
enum class OutputFormat { kPng, kJpeg, kBmp, kTga };

// Width of the gap between the two halves of a --compare picture.
constexpr int32_t kCompareGap = 8;
// The widest picture pxadjust writes: rows whose filtered bytes, summed at
// their largest magnitude (4 * 128 * width), stay within INT_MAX (2^31 - 1),
// as the PNG encoder it first used required; the limit stays, so that a
// command that worked goes on working the same way.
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
  OutputFormat format = OutputFormat::kPng;  // what it is written as
};

// Checks, in 64 bits, that a width x height image can be laid out for `use`:
// every row offset and the whole buffer within the 32-bit signed range the
// libraries take and, if it is written, the picture within what pxadjust
// writes (rows of at most kMaxPngRowPixels, 1.25 GiB of PNG-filtered rows;
// JPEG and TGA sides of at most 65535 pixels, a BMP file below 2 GiB). Sets
// `stride` and returns true if so.
bool PlanLayout(int64_t width, int64_t height, const BufferUse &use, int32_t *stride,
                Failure *failure);

// Allocates the buffer for the planned layout; the padding gets kPadFill.
bool AllocateImage(int32_t width, int32_t height, int32_t stride, BgraImage *image,
                   Failure *failure);

// Reads a PNG, JPEG, BMP or TGA file ("-": standard input) into a buffer
// laid out for `use`. Alpha is 255 where the file has none. A file that cannot hold the pixels
// its header claims fails with kExitBadInput before anything is decoded
// (CheckImageHeader), a claim beyond the layout with kExitTooLarge.
bool LoadImageFile(const std::string &path, const BufferUse &use, BgraImage *image,
                   Failure *failure);

// Copies the width x height rectangle at (x, y) of `in` into `out`, laid
// out for `use`. A rectangle that does not lie within `in` fails with
// kExitUsage.
bool CropImage(const BgraImage &in, int32_t x, int32_t y, int32_t width, int32_t height,
               const BufferUse &use, BgraImage *out, Failure *failure);

// Packed rows of R, G, B (and A if `channels` is 4) bytes.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int channels = 4;
  std::vector<uint8_t> pixels;
};

// The picture to save: `after` alone, or `before` and `after` side by side;
// with alpha only if `after` was read with it.
Picture OutputPixels(const BgraImage *before, const BgraImage &after);

}  // namespace pxadjust

#endif
