/*
 * Turns an image file into a padded BGRA buffer, cuts rectangles out of such a buffer, and packs
 * finished buffers into rows for saving. A load reads the raw bytes, checks the header, plans the
 * layout from the claimed size, and only then decodes, plans again and copies row by row. Loading
 * and cropping share two steps that must run in order: PlanLayout works out the stride within the
 * size limits, and AllocateImage builds the buffer from it. Failures travel as a false return with
 * an exit code and a message in the caller's Failure.
 */
#include "image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "exit_codes.h"
#include "image_check.h"
#include "output.h"
#include "stb_image.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace pxadjust {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The most filtered PNG rows (a filter byte and 4 * width bytes per row) a
// picture written may have: 1.25 GiB, so that the picture, its encoded
// file and the encoders' sizes (stb's writers size in int) stay within
// 32-bit arithmetic and a 32-bit process.
constexpr int64_t kMaxPngData = int64_t{5} << 28;

// One filter byte plus four bytes a pixel, for each row: 100 x 10 gives 401 * 10 = 4010.
// PlanLayout limits the row width before calling this, so the product stays within 64 bits.
int64_t PngDataBytes(int64_t width, int64_t height) { return (width * 4 + 1) * height; }

// Returns false in every case, so a caller can record the failure and leave with a single return
// statement.
bool Fail(Failure *failure, int code, std::string message) {
  failure->code = code;
  failure->message = std::move(message);
  return false;
}

std::string Dimensions(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// RGBA to BGRA or back: the same swap of bytes 0 and 2 of every pixel.
void SwapRedBlue(const uint8_t *src, uint8_t *dst, size_t pixels) {
  // The two buffers must not overlap. Swapping in place would overwrite byte 0 before it is copied
  // to byte 2, and one colour would be lost.
  for (size_t x = 0; x < pixels * 4; x += 4) {
    dst[x + 0] = src[x + 2];
    dst[x + 1] = src[x + 1];
    dst[x + 2] = src[x + 0];
    dst[x + 3] = src[x + 3];
  }
}

// Reads in chunks until the end, because standard input has no size to ask for beforehand. `data`
// is replaced only on success; a failed read leaves it as it was.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, Failure *failure) {
  const bool standard_input = path == "-";
  if (standard_input) {
#if defined(_WIN32)
    // In text mode Windows would turn CR LF pairs into LF and take a 0x1A byte for the end of
    // input, and a PNG signature contains both.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  std::FILE *f = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return Fail(failure, kExitBadInput, "cannot open '" + path + "': " + std::strerror(errno));
  std::vector<uint8_t> buffer;
  uint8_t chunk[65536];
  bool ok = true;
  std::string why;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n > 0) {
      // stb decodes from memory of at most INT_MAX bytes.
      if (buffer.size() + n > static_cast<size_t>(kInt32Max)) {
        // Standard input was not opened here, so it is left open on each way out.
        if (!standard_input) std::fclose(f);
        return Fail(failure, kExitTooLarge, "'" + path + "' is too large to read (2 GiB or more)");
      }
      try {
        buffer.insert(buffer.end(), chunk, chunk + n);
      } catch (const std::bad_alloc &) {
        if (!standard_input) std::fclose(f);
        return Fail(failure, kExitTooLarge, "not enough memory to read '" + path + "'");
      }
    }
    // A short count means either the end of the file or an error, and ferror tells them apart. A
    // file of exactly 65536 bytes takes a second read, which returns 0.
    if (n < sizeof chunk) {
      if (std::ferror(f)) {
        ok = false;
        // The text is taken now because fclose below may change errno.
        why = std::strerror(errno);
      }
      break;
    }
  }
  if (!standard_input) std::fclose(f);
  if (!ok) return Fail(failure, kExitBadInput, "cannot read '" + path + "': " + why);
  *data = std::move(buffer);
  return true;
}

}  // namespace

bool PlanLayout(int64_t width, int64_t height, const BufferUse &use, int32_t *stride,
                Failure *failure) {
  if (width <= 0 || height <= 0)
    return Fail(failure, kExitBadInput, "image has no pixels (" + Dimensions(width, height) + ")");
  const int64_t row = width * 4 + use.pad;  // width and height come from 32-bit fields
  // Both factors are tested before they are multiplied, so the product stays below 2^62 and cannot
  // overflow. With pad 16, 1000 x 10 pixels make rows of 4016 bytes and a buffer of 40160.
  if (row > kInt32Max || height > kInt32Max || row * height > kInt32Max)
    return Fail(failure, kExitTooLarge,
                "image of " + Dimensions(width, height) + " pixels is too large to lay out: " +
                    "a buffer of " + std::to_string(row) + " x " + std::to_string(height) +
                    " bytes exceeds 2 GiB - 1");
  if (use.written) {
    const std::string as = std::string(" to write as ") + FormatName(use.format);
    const int64_t written = use.compare ? 2 * width + kCompareGap : width;
    if (written > kMaxPngRowPixels)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) + " pixels is too wide" + as + ": " +
                      (use.compare ? "the side-by-side picture's rows of " : "rows of ") +
                      std::to_string(written) + " pixels exceed " +
                      std::to_string(kMaxPngRowPixels));
    // The picture is measured alone before it is measured doubled, so the message blames --compare
    // only when the single picture would fit. 20000 x 10000 needs 800,010,000 bytes alone and
    // passes; side by side it needs 1,600,330,000 and is refused.
    const int64_t alone = PngDataBytes(width, height);
    if (alone > kMaxPngData)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) +
                      " pixels is too large" + as + ": " + std::to_string(alone) +
                      " bytes of pixel data exceed 1.25 GiB");
    if (use.compare && PngDataBytes(2 * width + kCompareGap, height) > kMaxPngData)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) +
                      " pixels is too large for --compare: the side-by-side picture would "
                      "exceed 1.25 GiB of pixel data");
    // JPEG and TGA store each side in 16 bits; stb's BMP writer sizes the
    // file in int (32-bit pixels, the larger kind, and a 108-byte header).
    if ((use.format == OutputFormat::kJpeg || use.format == OutputFormat::kTga) &&
        (written > 65535 || height > 65535))
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(written, height) + " pixels is too large" + as +
                  ", whose sides have at most 65535 pixels");
    if (use.format == OutputFormat::kBmp && 14 + 108 + 4 * written * height > kInt32Max)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(written, height) + " pixels is too large" + as +
                      ": the file would reach 2 GiB");
  }
  *stride = static_cast<int32_t>(row);
  return true;
}

bool AllocateImage(int32_t width, int32_t height, int32_t stride, BgraImage *image,
                   Failure *failure) {
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  try {
    // The fill covers the pixel bytes as well as the padding; callers then overwrite just the
    // pixels. Any earlier contents of the image are replaced.
    image->bytes.assign(bytes, kPadFill);
  } catch (const std::bad_alloc &) {
    return Fail(failure, kExitTooLarge,
                "not enough memory for an image of " + Dimensions(width, height) + " pixels");
  }
  image->width = width;
  image->height = height;
  image->stride = stride;
  return true;
}

bool LoadImageFile(const std::string &path, const BufferUse &use, BgraImage *image,
                   Failure *failure) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data, failure)) return false;
  if (data.empty())
    return Fail(failure, kExitBadInput, "'" + path + "' is not a PNG, JPEG, BMP or TGA image (empty file)");
  // Before anything is decoded: the file must hold what its header claims,
  // and the claimed size must fit the layout.
  PrepareForDecoder(&data);
  HeaderClaim claim;
  switch (CheckImageHeader(data.data(), data.size(), &claim)) {
    case HeaderVerdict::kUnknown:
      return Fail(failure, kExitBadInput, "'" + path + "' is not a PNG, JPEG, BMP or TGA image");
    case HeaderVerdict::kDamaged:
      return Fail(failure, kExitBadInput,
                  "cannot decode '" + path + "': damaged or truncated " + claim.format + ": " +
                      claim.problem);
    case HeaderVerdict::kHolds:
      break;
  }
  int32_t stride = 0;
  // Planning from the claimed size refuses an oversized image before the decoder allocates
  // anything for it.
  if (!PlanLayout(claim.width, claim.height, use, &stride, failure)) return false;
  // The layout alone does not bound each side: 1 x 20,000,000 pixels without padding take only 80
  // MB, yet have more rows than the decoder accepts.
  if (claim.width > kMaxReadSide || claim.height > kMaxReadSide)
    return Fail(failure, kExitTooLarge,
                "image of " + Dimensions(claim.width, claim.height) +
                    " pixels is too large to read: more than " + std::to_string(kMaxReadSide) +
                    (claim.width > kMaxReadSide ? " columns" : " rows"));

  int dw = 0, dh = 0, channels = 0;
  // At most 52 + 768 bytes longer than the file read, which is below 2 GiB.
  if (data.size() > static_cast<size_t>(kInt32Max))
    return Fail(failure, kExitTooLarge, "'" + path + "' is too large to read (2 GiB or more)");
  const int length = static_cast<int>(data.size());
  // The final 4 asks for RGBA output whatever the file holds, while `channels` receives the file's
  // own count.
  unsigned char *rgba = stbi_load_from_memory(data.data(), length, &dw, &dh, &channels, 4);
  if (rgba == nullptr) {
    const char *reason = stbi_failure_reason();
    std::string why = reason != nullptr ? reason : "";
    // Some reasons quote the file's bytes (the type of a chunk it does not
    // know): the message stays one line of printable text.
    for (char &c : why)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    // These comparisons need the exact wording of the decoder's reasons. A reason worded
    // differently ends in the general message below, with kExitBadInput.
    if (why == "too large")
      return Fail(failure, kExitTooLarge, "'" + path + "' is too large to decode");
    if (why == "outofmem")
      return Fail(failure, kExitTooLarge, "not enough memory to decode '" + path + "'");
    if (why == "unknown image type")
      return Fail(failure, kExitBadInput, "'" + path + "' is not a PNG, JPEG, BMP or TGA image");
    // stb's reasons are terse ("bad huffman code", or the type of a chunk it
    // does not know), so they are given as its words.
    return Fail(failure, kExitBadInput,
                "cannot decode '" + path + "': damaged or unsupported image data" +
                    (why.empty() ? why : " (stb_image: " + why + ")"));
  }
  // The copy below uses the decoder's dimensions, so the stride is planned again from them. From
  // here on, each early return has to free `rgba` first.
  if (!PlanLayout(dw, dh, use, &stride, failure)) {
    stbi_image_free(rgba);
    return false;
  }
  // The encoded file is no longer needed, and dropping it before the next allocation lowers the
  // peak memory use.
  data.clear();
  data.shrink_to_fit();
  if (!AllocateImage(dw, dh, stride, image, failure)) {
    stbi_image_free(rgba);
    return false;
  }
  const auto pixels = static_cast<size_t>(dw);
  // Decoded rows are packed but the image's rows are `stride` apart, so each row is copied
  // separately and the padding keeps its fill.
  for (int32_t y = 0; y < dh; ++y)
    SwapRedBlue(rgba + static_cast<size_t>(y) * pixels * 4, image->Row(y), pixels);
  stbi_image_free(rgba);
  // Two channels are grey with alpha and four are RGBA; one or three carry no alpha.
  image->alpha = channels == 2 || channels == 4;
  image->format = claim.format;
  return true;
}

bool CropImage(const BgraImage &in, int32_t x, int32_t y, int32_t width, int32_t height,
               const BufferUse &use, BgraImage *out, Failure *failure) {
  // The sums are made in 64 bits, since x = 2147483647 with width 1 would overflow 32 bits and
  // could pass as inside.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > in.width || static_cast<int64_t>(y) + height > in.height)
    return Fail(failure, kExitUsage,
                "--crop " + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(width) + "," + std::to_string(height) +
                    " does not lie within the image of " + Dimensions(in.width, in.height) +
                    " pixels");
  int32_t stride = 0;
  // `out` must be a different object from `in`, because the allocation overwrites its bytes before
  // the rows are copied. The limits apply to the rectangle's size, not to that of the whole input.
  if (!PlanLayout(width, height, use, &stride, failure) ||
      !AllocateImage(width, height, stride, out, failure))
    return false;
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(out->Row(row), in.Row(y + row) + static_cast<size_t>(x) * 4,
                static_cast<size_t>(width) * 4);
  out->alpha = in.alpha;
  out->format = in.format;
  return true;
}

// `before` must have the same size as `after`: the picture is sized from `after` alone, and
// nothing here compares the two.
Picture OutputPixels(const BgraImage *before, const BgraImage &after) {
  Picture picture;
  picture.channels = after.alpha ? 4 : 3;
  // For a width of 100 the picture is 208 wide, with `before` in columns 0 to 99, the gap in 100
  // to 107 and `after` from 108.
  picture.width = before != nullptr ? 2 * after.width + kCompareGap : after.width;
  picture.height = after.height;
  const auto channels = static_cast<size_t>(picture.channels);
  const size_t out_row = static_cast<size_t>(picture.width) * channels;
  // The gap between the halves is opaque mid grey.
  picture.pixels.assign(out_row * static_cast<size_t>(after.height), 0x80);
  // The 0x80 fill also reached the alpha bytes, which would leave the gap half transparent.
  if (channels == 4)
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 0xFF;
  const auto put = [&](const BgraImage &img, int32_t x0) {
    for (int32_t y = 0; y < img.height; ++y) {
      const uint8_t *src = img.Row(y);
      uint8_t *dst = picture.pixels.data() + static_cast<size_t>(y) * out_row +
                     static_cast<size_t>(x0) * channels;
      if (channels == 4) {
        SwapRedBlue(src, dst, static_cast<size_t>(img.width));
        continue;
      }
      // Without alpha the source still advances four bytes a pixel and the output three, which
      // drops the fourth byte.
      for (int32_t x = 0; x < img.width; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
  };
  if (before != nullptr) {
    put(*before, 0);
    put(after, after.width + kCompareGap);
  } else {
    put(after, 0);
  }
  return picture;
}

}  // namespace pxadjust
