#include "image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "exit_codes.h"
#include "image_check.h"
#include "stb_image.h"
#include "stb_image_write.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pxadjust {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// stb's PNG encoder sizes everything in int: it deflates the filtered rows
// (a filter byte and 4 * width bytes per row) with fixed codes of up to 9
// bits per byte into a buffer whose capacity overflows past about 1.5 GiB.
// Pictures of at most 1.25 GiB of such data stay clear of that.
constexpr int64_t kMaxPngData = int64_t{5} << 28;

int64_t PngDataBytes(int64_t width, int64_t height) { return (width * 4 + 1) * height; }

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
  for (size_t x = 0; x < pixels * 4; x += 4) {
    dst[x + 0] = src[x + 2];
    dst[x + 1] = src[x + 1];
    dst[x + 2] = src[x + 0];
    dst[x + 3] = src[x + 3];
  }
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, Failure *failure) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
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
        std::fclose(f);
        return Fail(failure, kExitTooLarge, "'" + path + "' is too large to read (2 GiB or more)");
      }
      try {
        buffer.insert(buffer.end(), chunk, chunk + n);
      } catch (const std::bad_alloc &) {
        std::fclose(f);
        return Fail(failure, kExitTooLarge, "not enough memory to read '" + path + "'");
      }
    }
    if (n < sizeof chunk) {
      if (std::ferror(f)) {
        ok = false;
        why = std::strerror(errno);
      }
      break;
    }
  }
  std::fclose(f);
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
  if (row > kInt32Max || height > kInt32Max || row * height > kInt32Max)
    return Fail(failure, kExitTooLarge,
                "image of " + Dimensions(width, height) + " pixels is too large to lay out: " +
                    "a buffer of " + std::to_string(row) + " x " + std::to_string(height) +
                    " bytes exceeds 2 GiB - 1");
  if (use.written) {
    const int64_t written = use.compare ? 2 * width + kCompareGap : width;
    if (written > kMaxPngRowPixels)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) + " pixels is too wide to write as PNG: " +
                      (use.compare ? "the side-by-side picture's rows of " : "rows of ") +
                      std::to_string(written) + " pixels exceed " +
                      std::to_string(kMaxPngRowPixels));
    const int64_t alone = PngDataBytes(width, height);
    if (alone > kMaxPngData)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) +
                      " pixels is too large to write as PNG: " + std::to_string(alone) +
                      " bytes of pixel data exceed 1.25 GiB");
    if (use.compare && PngDataBytes(2 * width + kCompareGap, height) > kMaxPngData)
      return Fail(failure, kExitTooLarge,
                  "image of " + Dimensions(width, height) +
                      " pixels is too large for --compare: the side-by-side picture would "
                      "exceed 1.25 GiB of pixel data");
  }
  *stride = static_cast<int32_t>(row);
  return true;
}

bool AllocateImage(int32_t width, int32_t height, int32_t stride, BgraImage *image,
                   Failure *failure) {
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  try {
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
  if (!PlanLayout(claim.width, claim.height, use, &stride, failure)) return false;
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
  unsigned char *rgba = stbi_load_from_memory(data.data(), length, &dw, &dh, &channels, 4);
  if (rgba == nullptr) {
    const char *reason = stbi_failure_reason();
    std::string why = reason != nullptr ? reason : "";
    // Some reasons quote the file's bytes (the type of a chunk it does not
    // know): the message stays one line of printable text.
    for (char &c : why)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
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
  if (!PlanLayout(dw, dh, use, &stride, failure)) {
    stbi_image_free(rgba);
    return false;
  }
  data.clear();
  data.shrink_to_fit();
  if (!AllocateImage(dw, dh, stride, image, failure)) {
    stbi_image_free(rgba);
    return false;
  }
  const auto pixels = static_cast<size_t>(dw);
  for (int32_t y = 0; y < dh; ++y)
    SwapRedBlue(rgba + static_cast<size_t>(y) * pixels * 4, image->Row(y), pixels);
  stbi_image_free(rgba);
  return true;
}

bool CropImage(const BgraImage &in, int32_t x, int32_t y, int32_t width, int32_t height,
               const BufferUse &use, BgraImage *out, Failure *failure) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > in.width || static_cast<int64_t>(y) + height > in.height)
    return Fail(failure, kExitUsage,
                "--crop " + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(width) + "," + std::to_string(height) +
                    " does not lie within the image of " + Dimensions(in.width, in.height) +
                    " pixels");
  int32_t stride = 0;
  if (!PlanLayout(width, height, use, &stride, failure) ||
      !AllocateImage(width, height, stride, out, failure))
    return false;
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(out->Row(row), in.Row(y + row) + static_cast<size_t>(x) * 4,
                static_cast<size_t>(width) * 4);
  return true;
}

std::vector<uint8_t> OutputPixels(const BgraImage *before, const BgraImage &after,
                                  int32_t *width, int32_t *height) {
  const int32_t out_width = before != nullptr ? 2 * after.width + kCompareGap : after.width;
  const size_t out_row = static_cast<size_t>(out_width) * 4;
  // The gap between the halves is opaque mid grey.
  std::vector<uint8_t> rgba(out_row * static_cast<size_t>(after.height), 0x80);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  const auto put = [&](const BgraImage &img, int32_t x0) {
    for (int32_t y = 0; y < img.height; ++y)
      SwapRedBlue(img.Row(y),
                  rgba.data() + static_cast<size_t>(y) * out_row + static_cast<size_t>(x0) * 4,
                  static_cast<size_t>(img.width));
  };
  if (before != nullptr) {
    put(*before, 0);
    put(after, after.width + kCompareGap);
  } else {
    put(after, 0);
  }
  *width = out_width;
  *height = after.height;
  return rgba;
}

namespace {

void AppendBytes(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  const auto *bytes = static_cast<const uint8_t *>(data);
  out->insert(out->end(), bytes, bytes + size);
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Opens a file that did not exist before for writing, never one that is
// already there (a file or a link someone else put at that name).
std::FILE *CreateNewFile(const std::string &path) {
#if defined(_WIN32)
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE *f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
#endif
  return f;
}

bool ReplaceFile(const std::string &from, const std::string &to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

bool WritePngFile(const std::string &path, const std::vector<uint8_t> &rgba, int32_t width,
                  int32_t height, Failure *failure) {
  std::vector<uint8_t> png;
  bool encoded = false;
  try {
    encoded = stbi_write_png_to_func(AppendBytes, &png, width, height, 4, rgba.data(),
                                     width * 4) != 0;
  } catch (const std::bad_alloc &) {
    encoded = false;
  }
  // Within kMaxPngData the encoder fails only when it runs out of memory.
  if (!encoded)
    return Fail(failure, kExitTooLarge, "not enough memory to encode the PNG for '" + path + "'");

  // A name of its own beside the output, so the rename stays on one file
  // system; a name that is taken is passed over.
  std::string temp;
  std::FILE *f = nullptr;
  for (int attempt = 0; f == nullptr && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    f = CreateNewFile(temp);
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr)
    return Fail(failure, kExitWrite, "cannot write '" + path + "': " + std::strerror(errno));
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  std::string why = ok ? std::string() : std::strerror(errno);
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && !ReplaceFile(temp, path)) {
    ok = false;
#if defined(_WIN32)
    why = "cannot replace it (error " + std::to_string(GetLastError()) + ")";
#else
    why = std::strerror(errno);
#endif
  }
  if (!ok) {
    std::remove(temp.c_str());
    return Fail(failure, kExitWrite, "cannot write '" + path + "': " + why);
  }
  return true;
}

}  // namespace pxadjust
