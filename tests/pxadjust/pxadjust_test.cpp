// pxadjust end to end: the program is run as a child process on the built-in
// chart and on small image files, and its output is compared with the
// exports called directly (loaded by name here) on the same buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "px_bytes.h"
#include "px_library.h"
#include "px_run_program.h"
#include "stb_image.h"
#include "stb_image_write.h"

#if defined(_WIN32)
#define TEST_CDECL __cdecl
#else
#define TEST_CDECL
#endif

namespace fs = std::filesystem;

namespace pxtest {
namespace {

extern "C" {
typedef int32_t(TEST_CDECL *UsmFn)(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t);
typedef int32_t(TEST_CDECL *GaussFn)(uint8_t *, int32_t, int32_t, int32_t, float);
typedef int32_t(TEST_CDECL *HsvFn)(uint8_t *, int32_t, int32_t, int32_t, float, float, float);
typedef int32_t(TEST_CDECL *ToneFn)(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
typedef int32_t(TEST_CDECL *VividFn)(uint8_t *, int32_t, int32_t, int32_t, int32_t);
}

// ---------------------------------------------------------------------------
// Every file the tests and pxadjust write lands in a fresh folder of their
// own under the system's temporary directory, which is the working
// directory while the tests run: removed when every test passed, kept (and
// its path printed) when one failed.

class ScratchFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    original_ = fs::current_path();
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate =
          base / ("pxadjust_test-" + std::to_string(random()) + std::to_string(attempt));
      std::error_code ec;
      if (fs::create_directory(candidate, ec) && !ec) path_ = candidate;
    }
    ASSERT_FALSE(path_.empty()) << "no folder of its own in " << base;
    fs::current_path(path_);
  }
  void TearDown() override {
    if (path_.empty()) return;
    fs::current_path(original_);
    if (::testing::UnitTest::GetInstance()->Passed()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    } else {
      std::printf("pxadjust_test: the files of this run are kept in %s\n", path_.string().c_str());
    }
  }

 private:
  fs::path original_, path_;
};

::testing::Environment *const kScratchFolder =
    ::testing::AddGlobalTestEnvironment(new ScratchFolder);

// ---------------------------------------------------------------------------
// Files and pixels

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Packed RGBA rows, as stb gives and takes them.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  bool operator==(const Rgba &o) const {
    return width == o.width && height == o.height && px == o.px;
  }
};

bool Decode(const std::string &path, Rgba *image) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  int w = 0, h = 0, n = 0;
  unsigned char *p =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (p == nullptr) return false;
  image->width = w;
  image->height = h;
  image->px.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(p);
  return true;
}

// A small picture with every kind of pixel the adjustments treat apart:
// greys, saturated and dull colours, and alpha values other than 255.
Rgba Fixture(int width, int height) {
  Rgba img;
  img.width = width;
  img.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int grey = (x + y) % 4 == 0;
      const auto r = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      const auto g = static_cast<uint8_t>(grey ? r : (x * 5 + y * 53 + 90) % 256);
      const auto b = static_cast<uint8_t>(grey ? r : (255 - x * 19 - y * 7 + 512) % 256);
      const auto a = static_cast<uint8_t>(y == 0 ? 255 : (x * 29 + y * 3 + 17) % 256);
      img.px.insert(img.px.end(), {r, g, b, a});
    }
  return img;
}

void AppendBytes(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

enum class Format { kPng, kBmp, kTga, kJpeg, kTopDownBmp };

// A BMP stored top-down (negative height), 32 bits per pixel, which stb's
// writer does not produce.
std::vector<uint8_t> TopDownBmp(const Rgba &img) {
  std::vector<uint8_t> f;
  const auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&f](uint16_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto data = static_cast<uint32_t>(img.px.size());
  f.push_back('B');
  f.push_back('M');
  u32(54 + data);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(img.width));
  u32(static_cast<uint32_t>(-img.height));
  u16(1);
  u16(32);
  u32(0);
  u32(data);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (size_t i = 0; i < img.px.size(); i += 4)
    f.insert(f.end(), {img.px[i + 2], img.px[i + 1], img.px[i + 0], 255});
  return f;
}

void WriteImage(const std::string &path, const Rgba &img, Format format) {
  std::vector<uint8_t> bytes;
  int ok = 1;
  switch (format) {
    case Format::kPng:
      ok = stbi_write_png_to_func(AppendBytes, &bytes, img.width, img.height, 4, img.px.data(),
                                  img.width * 4);
      break;
    case Format::kBmp:
      ok = stbi_write_bmp_to_func(AppendBytes, &bytes, img.width, img.height, 4, img.px.data());
      break;
    case Format::kTga:
      ok = stbi_write_tga_to_func(AppendBytes, &bytes, img.width, img.height, 4, img.px.data());
      break;
    case Format::kJpeg:
      ok = stbi_write_jpg_to_func(AppendBytes, &bytes, img.width, img.height, 4, img.px.data(),
                                  90);
      break;
    case Format::kTopDownBmp:
      bytes = TopDownBmp(img);
      break;
  }
  ASSERT_NE(ok, 0);
  WriteBytes(path, bytes);
}

// A BMP header that claims width x height pixels of 32 bits; nothing after
// it.
std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height) {
  Rgba none;
  none.width = static_cast<int>(width);
  none.height = -static_cast<int>(height);
  return TopDownBmp(none);
}

std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                            'I',  'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  f.insert(f.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, CRC left 0
  return f;
}

uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBe32(std::vector<uint8_t> *f, uint32_t v) {
  for (int i = 3; i >= 0; --i) f->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PngChunk(std::vector<uint8_t> *f, const char *type, const std::vector<uint8_t> &data) {
  PutBe32(f, static_cast<uint32_t>(data.size()));
  const size_t start = f->size();
  f->insert(f->end(), type, type + 4);
  f->insert(f->end(), data.begin(), data.end());
  PutBe32(f, Crc32(f->data() + start, f->size() - start));
}

// A zlib stream of `n` zero bytes, deflated with the fixed codes: a literal
// 0, then copies of 258 bytes from one byte back, then literals.
std::vector<uint8_t> ZlibZeros(uint64_t n) {
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t bits = 0;
  int count = 0;
  const auto put = [&](uint32_t value, int length) {  // least significant bit first
    bits |= value << count;
    count += length;
    for (; count >= 8; count -= 8, bits >>= 8) z.push_back(static_cast<uint8_t>(bits));
  };
  const auto code = [&](uint32_t value, int length) {  // Huffman codes: first bit first
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  uint64_t left = n;
  if (left > 0) code(0x30, 8), --left;  // literal 0
  for (; left >= 258; left -= 258) {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  if (count > 0) put(0, 8 - count);
  PutBe32(&z, static_cast<uint32_t>(n % 65521) << 16 | 1u);  // Adler-32 of zeros
  return z;
}

// A well-formed 1-bit grey PNG of width x height black pixels: the most
// pixels in the fewest bytes, so that a picture too large to lay out or
// write still holds every pixel it claims.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(&ihdr, width);
  PutBe32(&ihdr, height);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});
  PngChunk(&f, "IHDR", ihdr);
  PngChunk(&f, "IDAT", ZlibZeros(uint64_t{height} * (1 + (uint64_t{width} + 7) / 8)));
  PngChunk(&f, "IEND", {});
  return f;
}

// A well-formed 1-bit BMP of width x 1 black pixels (two palette entries).
std::vector<uint8_t> OneBitBmpRow(uint32_t width) {
  std::vector<uint8_t> f;
  const auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&f](uint16_t v) { f.insert(f.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  const uint32_t row = (width + 31) / 32 * 4, offset = 14 + 40 + 8;
  f.insert(f.end(), {'B', 'M'});
  u32(offset + row);
  u32(0);
  u32(offset);
  u32(40);
  u32(width);
  u32(1);
  u16(1);
  u16(1);
  for (uint32_t v : {0u, row, 2835u, 2835u, 2u, 0u}) u32(v);
  u32(0x00000000);  // black
  u32(0x00FFFFFF);  // white
  f.resize(f.size() + row, 0);
  return f;
}

// A BMP with a 40-byte header and a palette: `bits` (1, 4 or 8) per pixel,
// `colours` palette entries (0x00RRGGBB), the index of pixel (x, y) (top
// row first) from `index`; rows bottom-up, each padded to 4 bytes.
std::vector<uint8_t> IndexedBmp(int bits, const std::vector<uint32_t> &colours, int width,
                                int height, int (*index)(int x, int y)) {
  std::vector<uint8_t> f;
  const auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto row = static_cast<uint32_t>((width * bits + 31) / 32 * 4);
  const auto offset = static_cast<uint32_t>(14 + 40 + 4 * colours.size());
  f.insert(f.end(), {'B', 'M'});
  u32(offset + row * static_cast<uint32_t>(height));
  u32(0);
  u32(offset);
  u32(40);
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(height));
  u32(1u | static_cast<uint32_t>(bits) << 16);  // planes, bits a pixel
  for (uint32_t v : {0u, 0u, 2835u, 2835u, static_cast<uint32_t>(colours.size()), 0u}) u32(v);
  for (uint32_t c : colours) u32(c);
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> packed(row, 0);
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      packed[static_cast<size_t>(bit / 8)] |=
          static_cast<uint8_t>(index(x, y) << (8 - bits - bit % 8));
    }
    f.insert(f.end(), packed.begin(), packed.end());
  }
  return f;
}

// The fixture as a 24-bit BMP, as stb's writer makes one from RGB: rows of
// 3 * width bytes padded to a multiple of 4.
std::vector<uint8_t> Bmp24(const Rgba &img) {
  std::vector<uint8_t> rgb, bytes;
  for (size_t i = 0; i < img.px.size(); i += 4)
    rgb.insert(rgb.end(), {img.px[i], img.px[i + 1], img.px[i + 2]});
  EXPECT_NE(stbi_write_bmp_to_func(AppendBytes, &bytes, img.width, img.height, 3, rgb.data()), 0);
  return bytes;
}

// A BMP with the 56-byte header, whose bit-field compression takes the
// colour masks (red, green, blue, alpha) from the header itself: 32 bits
// of B, G, R, A or 16 bits of 5-6-5. Also the pixels that file holds.
std::vector<uint8_t> V3Bmp(const Rgba &img, int bits, Rgba *held) {
  std::vector<uint8_t> f;
  const auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto row = static_cast<uint32_t>((img.width * bits + 31) / 32 * 4);
  f.insert(f.end(), {'B', 'M'});
  u32(70 + row * static_cast<uint32_t>(img.height));
  u32(0);
  u32(70);
  u32(56);
  u32(static_cast<uint32_t>(img.width));
  u32(static_cast<uint32_t>(img.height));
  u32(1u | static_cast<uint32_t>(bits) << 16);
  for (uint32_t v : {3u, row * static_cast<uint32_t>(img.height), 2835u, 2835u, 0u, 0u}) u32(v);
  if (bits == 32) {
    for (uint32_t v : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) u32(v);
  } else {
    for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu, 0u}) u32(v);
  }
  *held = img;
  for (int y = img.height - 1; y >= 0; --y) {
    std::vector<uint8_t> packed;
    for (int x = 0; x < img.width; ++x) {
      uint8_t *p = &held->px[(static_cast<size_t>(y) * static_cast<size_t>(img.width) +
                              static_cast<size_t>(x)) * 4];
      if (bits == 32) {
        packed.insert(packed.end(), {p[2], p[1], p[0], p[3]});
      } else {
        const uint32_t r = p[0] >> 3, g = p[1] >> 2, b = p[2] >> 3;
        const uint32_t v = r << 11 | g << 5 | b;
        packed.insert(packed.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        // What 5 and 6 bits widen to: the bits repeated from the top.
        p[0] = static_cast<uint8_t>(r << 3 | r >> 2);
        p[1] = static_cast<uint8_t>(g << 2 | g >> 4);
        p[2] = static_cast<uint8_t>(b << 3 | b >> 2);
        p[3] = 255;
      }
    }
    packed.resize(row, 0);
    f.insert(f.end(), packed.begin(), packed.end());
  }
  return f;
}

// A zlib stream that keeps `data` in stored (uncompressed) blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    z.insert(z.end(), {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(n),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : data) a = (a + v) % 65521, b = (b + a) % 65521;
  PutBe32(&z, b << 16 | a);
  return z;
}

// An 8-bit palette PNG of width x height pixels of index (x * 37 + y * 11)
// % 256, with a palette of `colours` (R, G, B each) and, if not empty,
// tRNS alpha values for the first entries.
std::vector<uint8_t> PalettePng(int width, int height, const std::vector<uint8_t> &colours,
                                const std::vector<uint8_t> &alpha) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(&ihdr, static_cast<uint32_t>(width));
  PutBe32(&ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  PngChunk(&f, "IHDR", ihdr);
  PngChunk(&f, "PLTE", colours);
  if (!alpha.empty()) PngChunk(&f, "tRNS", alpha);
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < width; ++x) rows.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
  }
  PngChunk(&f, "IDAT", ZlibStored(rows));
  PngChunk(&f, "IEND", {});
  return f;
}

// ---------------------------------------------------------------------------
// The exports, called directly

enum class Kind { kUsm, kHsv, kTone, kVivid, kBlur };

struct Call {
  Kind kind;
  int32_t i[3];
  float f[3];
};

Call Usm(int32_t r, int32_t a, int32_t t) { return {Kind::kUsm, {r, a, t}, {}}; }
Call Hsv(float h, float s, float v) { return {Kind::kHsv, {}, {h, s, v}}; }
Call Tone(int32_t b, int32_t c) { return {Kind::kTone, {b, c, 0}, {}}; }
Call Vivid(int32_t a) { return {Kind::kVivid, {a, 0, 0}, {}}; }
Call Blur(float s) { return {Kind::kBlur, {}, {s, 0, 0}}; }

void *Export(Kind kind) {
  static std::map<std::string, std::unique_ptr<pxtest::Library>> libraries;
  const char *library = "pxfocus";
  const char *name = "f_USM";
  switch (kind) {
    case Kind::kUsm: break;
    case Kind::kBlur: name = "f_FastGaussFilter"; break;
    case Kind::kHsv: library = "pxhue", name = "f_HSVAdjust"; break;
    case Kind::kTone: library = "pxtone", name = "f_BrightContrast"; break;
    case Kind::kVivid: library = "pxvivid", name = "f_Saturation"; break;
  }
  auto &lib = libraries[library];
  if (!lib) {
    const std::string path =
        pxtest::ExecutableDirectory() + "/" + pxtest::LibraryFileName(library);
    lib = std::make_unique<pxtest::Library>(path);
  }
  EXPECT_TRUE(lib->loaded()) << library << ": " << lib->error();
  void *address = lib->Symbol(name);
  EXPECT_NE(address, nullptr) << library << " has no " << name;
  return address;
}

// Lays `in` out as B, G, R, A rows of 4 * width + pad bytes, calls the
// exports in order and packs the result back into RGBA.
Rgba ApplyDirectly(const Rgba &in, int pad, const std::vector<Call> &calls) {
  const int32_t w = in.width, h = in.height, stride = w * 4 + pad;
  std::vector<uint8_t> buf(static_cast<size_t>(stride) * static_cast<size_t>(h), 0x3C);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t *s = &in.px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      uint8_t *d = &buf[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  for (const Call &c : calls) {
    void *fn = Export(c.kind);
    if (fn == nullptr) return Rgba{};
    int32_t result = -1;
    uint8_t *p = buf.data();
    switch (c.kind) {
      case Kind::kUsm: result = reinterpret_cast<UsmFn>(fn)(p, w, h, stride, c.i[0], c.i[1], c.i[2]); break;
      case Kind::kHsv: result = reinterpret_cast<HsvFn>(fn)(p, w, h, stride, c.f[0], c.f[1], c.f[2]); break;
      case Kind::kTone: result = reinterpret_cast<ToneFn>(fn)(p, w, h, stride, c.i[0], c.i[1]); break;
      case Kind::kVivid: result = reinterpret_cast<VividFn>(fn)(p, w, h, stride, c.i[0]); break;
      case Kind::kBlur: result = reinterpret_cast<GaussFn>(fn)(p, w, h, stride, c.f[0]); break;
    }
    EXPECT_EQ(result, 0);
  }
  Rgba out = in;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t *s = &buf[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4];
      uint8_t *d = &out.px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  return out;
}

// The width x height rectangle of `img` at (x0, y0).
Rgba Rect(const Rgba &img, int x0, int y0, int width, int height) {
  Rgba part;
  part.width = width;
  part.height = height;
  for (int y = y0; y < y0 + height; ++y) {
    const auto begin = img.px.begin() + (static_cast<std::ptrdiff_t>(y) * img.width + x0) * 4;
    part.px.insert(part.px.end(), begin, begin + width * 4);
  }
  return part;
}

// Columns x0 .. x0 + width - 1 of `img`.
Rgba Columns(const Rgba &img, int x0, int width) { return Rect(img, x0, 0, width, img.height); }

// Copies the built library `from` into `dir` under the file name of library
// `as`. An existing copy is removed first: mingw's copy_file refuses to
// overwrite even with overwrite_existing.
void CopyLibrary(const std::string &from, const std::string &dir, const std::string &as) {
  fs::create_directories(dir);
  const std::string to = dir + "/" + pxtest::LibraryFileName(as);
  fs::remove(to);
  fs::copy_file(pxtest::ExecutableDirectory() + "/" + pxtest::LibraryFileName(from), to);
}

pxtest::ProgramResult Pxadjust(const std::vector<std::string> &args, const std::string &tag) {
  return pxtest::RunProgram("pxadjust", args, tag);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The chart exactly as pxadjust hands it to the first adjustment.
const Rgba &PlainChart() {
  static Rgba chart;
  if (chart.px.empty()) {
    const pxtest::ProgramResult r = Pxadjust({"plain_chart.png"}, "plain_chart");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Decode("plain_chart.png", &chart));
  }
  return chart;
}

// ---------------------------------------------------------------------------
// The built-in chart

// What makes the chart show each adjustment: a full grey ramp (brightness,
// contrast), saturated colours of every hue sector (hue, saturation), hard
// edges in both directions (blur, sharpening) and flat colour areas.
TEST(Pxadjust, ChartHasRampsHuesEdgesAndFlatAreas) {
  const Rgba &c = PlainChart();
  ASSERT_EQ(c.width, 384);
  ASSERT_EQ(c.height, 256);
  const auto at = [&c](int x, int y) { return &c.px[(static_cast<size_t>(y) * 384 + static_cast<size_t>(x)) * 4]; };
  std::vector<bool> grey_levels(256, false);
  bool sectors[6] = {};
  int h_edges = 0, v_edges = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const uint8_t *p = at(x, y);
      ASSERT_EQ(p[3], 255) << x << "," << y;
      const int r = p[0], g = p[1], b = p[2];
      if (r == g && g == b) grey_levels[static_cast<size_t>(r)] = true;
      const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (hi - lo >= 200) {
        int sector = 0;  // 60-degree hue sector by which channel is largest / smallest
        if (hi == r) sector = g >= b ? 0 : 5;
        else if (hi == g) sector = b >= r ? 2 : 1;
        else sector = r >= g ? 4 : 3;
        sectors[sector] = true;
      }
      const auto differs = [](const uint8_t *a, const uint8_t *d) {
        return std::abs(a[0] - d[0]) >= 200 && std::abs(a[1] - d[1]) >= 200 &&
               std::abs(a[2] - d[2]) >= 200;
      };
      if (x > 0 && differs(p, at(x - 1, y))) ++h_edges;
      if (y > 0 && differs(p, at(x, y - 1))) ++v_edges;
    }
  int levels = 0;
  for (bool b : grey_levels) levels += b;
  EXPECT_TRUE(grey_levels[0] && grey_levels[255]);
  EXPECT_GE(levels, 200);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(sectors[k]) << "no saturated colour in hue sector " << k;
  EXPECT_GE(h_edges, 1000);
  EXPECT_GE(v_edges, 1000);
  // Flat areas: 16 x 16 blocks of one colour, at least six different colours.
  std::vector<std::vector<uint8_t>> flat;
  for (int y = 0; y + 16 <= c.height; y += 16)
    for (int x = 0; x + 16 <= c.width; x += 16) {
      bool same = true;
      for (int dy = 0; dy < 16 && same; ++dy)
        for (int dx = 0; dx < 16 && same; ++dx) same = std::equal(at(x, y), at(x, y) + 4, at(x + dx, y + dy));
      std::vector<uint8_t> colour(at(x, y), at(x, y) + 4);
      if (same && std::find(flat.begin(), flat.end(), colour) == flat.end()) flat.push_back(colour);
    }
  EXPECT_GE(flat.size(), 6u);
}

// ---------------------------------------------------------------------------
// Output equals direct calls

enum class Source { kChart, kPng, kBmp, kTga, kJpeg, kTopDownBmp };

struct EndToEndCase {
  const char *name;
  Source source;
  std::vector<std::string> args;  // adjustments and switches
  std::vector<Call> calls;        // what they must amount to
  int pad = 0;                    // the --pad the run uses
  bool compare = false;           // the run uses --compare
  int crop[4] = {0, 0, 0, 0};     // the run's --crop X,Y,WIDTH,HEIGHT (WIDTH 0: none)
};

std::ostream &operator<<(std::ostream &os, const EndToEndCase &c) { return os << c.name; }

class SameBytesAsExports : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(SameBytesAsExports, OnTheSameBuffer) {
  const EndToEndCase &c = GetParam();
  const std::string out = std::string("e2e_") + c.name + ".png";
  std::remove(out.c_str());

  std::vector<std::string> args;
  Rgba before;
  std::string input;
  std::vector<uint8_t> input_bytes;
  if (c.source == Source::kChart) {
    before = PlainChart();
  } else {
    static const std::map<Source, std::pair<Format, const char *>> formats = {
        {Source::kPng, {Format::kPng, ".png"}},
        {Source::kBmp, {Format::kBmp, ".bmp"}},
        {Source::kTga, {Format::kTga, ".tga"}},
        {Source::kJpeg, {Format::kJpeg, ".jpg"}},
        {Source::kTopDownBmp, {Format::kTopDownBmp, ".bmp"}}};
    const auto &format = formats.at(c.source);
    input = std::string("e2e_") + c.name + "_in" + format.second;
    WriteImage(input, Fixture(13, 7), format.first);
    ASSERT_TRUE(Decode(input, &before));
    input_bytes = ReadBytes(input);
    args.push_back(input);
  }
  ASSERT_FALSE(before.px.empty());
  args.push_back(out);
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (c.pad != 0) args.insert(args.end(), {"--pad", std::to_string(c.pad)});
  if (c.compare) args.push_back("--compare");
  if (c.crop[2] != 0) {
    args.push_back("--crop");
    args.push_back(std::to_string(c.crop[0]) + "," + std::to_string(c.crop[1]) + "," +
                   std::to_string(c.crop[2]) + "," + std::to_string(c.crop[3]));
    before = Rect(before, c.crop[0], c.crop[1], c.crop[2], c.crop[3]);
  }

  const pxtest::ProgramResult r = Pxadjust(args, out);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Rgba got;
  ASSERT_TRUE(Decode(out, &got));
  const Rgba expected = ApplyDirectly(before, c.pad, c.calls);
  if (c.compare) {
    ASSERT_EQ(got.width, 2 * before.width + 8);
    ASSERT_EQ(got.height, before.height);
    EXPECT_TRUE(Columns(got, 0, before.width) == before) << "left half is not the input";
    EXPECT_TRUE(Columns(got, before.width + 8, before.width) == expected)
        << "right half differs from the direct calls";
  } else {
    EXPECT_TRUE(got == expected) << "output differs from the direct calls";
  }
  if (!input.empty()) {
    EXPECT_EQ(FirstDifference(input_bytes, ReadBytes(input)), "") << "input file modified";
  }
}

const std::vector<Call> kAllFive = {Usm(2, 150, 10), Hsv(30, 0.1f, 0), Tone(10, 20), Vivid(40),
                                    Blur(1.5f)};

INSTANTIATE_TEST_SUITE_P(
    Pxadjust, SameBytesAsExports,
    ::testing::Values(
        EndToEndCase{"chart_tone", Source::kChart, {"--tone", "10,20"}, {Tone(10, 20)}},
        EndToEndCase{"chart_vivid", Source::kChart, {"--vivid", "40"}, {Vivid(40)}},
        EndToEndCase{"chart_hsv", Source::kChart, {"--hsv", "30,0.1,0"}, {Hsv(30, 0.1f, 0)}},
        EndToEndCase{"chart_usm", Source::kChart, {"--usm", "2,150,10"}, {Usm(2, 150, 10)}},
        EndToEndCase{"chart_blur", Source::kChart, {"--blur", "1.5"}, {Blur(1.5f)}},
        EndToEndCase{"chart_all_five",
                     Source::kChart,
                     {"--usm", "2,150,10", "--hsv", "30,0.1,0", "--tone", "10,20", "--vivid",
                      "40", "--blur", "1.5"},
                     kAllFive},
        EndToEndCase{"chart_reverse_order",
                     Source::kChart,
                     {"--blur", "1.5", "--vivid", "40", "--tone", "10,20", "--hsv", "30,0.1,0",
                      "--usm", "2,150,10"},
                     {Blur(1.5f), Vivid(40), Tone(10, 20), Hsv(30, 0.1f, 0), Usm(2, 150, 10)}},
        EndToEndCase{"chart_padded_stride",
                     Source::kChart,
                     {"--usm", "2,150,10", "--hsv", "30,0.1,0", "--tone", "10,20", "--vivid",
                      "40", "--blur", "1.5"},
                     kAllFive,
                     36},
        EndToEndCase{"chart_repeated_and_equals_form",
                     Source::kChart,
                     {"--tone=-30,40", "--tone", "25", "--hsv=-90.5,-0.25,0.125"},
                     {Tone(-30, 40), Tone(25, 0), Hsv(-90.5f, -0.25f, 0.125f)}},
        EndToEndCase{"chart_compare", Source::kChart, {"--tone", "10,20"}, {Tone(10, 20)}, 0, true},
        EndToEndCase{"chart_no_adjustment", Source::kChart, {}, {}, 4},
        // Left-out values take their defaults.
        EndToEndCase{"defaults",
                     Source::kPng,
                     {"--usm", "1", "--hsv", "45", "--tone", "5", "--usm", "1,80"},
                     {Usm(1, 100, 0), Hsv(45, 0, 0), Tone(5, 0), Usm(1, 80, 0)}},
        // Out of range: passed on untouched, the libraries clamp.
        EndToEndCase{"out_of_range",
                     Source::kPng,
                     {"--tone", "150,-300", "--vivid", "-250", "--usm", "300,900,-4", "--hsv",
                      "400,2,-3"},
                     {Tone(150, -300), Vivid(-250), Usm(300, 900, -4), Hsv(400, 2, -3)}},
        EndToEndCase{"png_odd_pad",
                     Source::kPng,
                     {"--tone", "-30,60", "--vivid", "-50", "--blur", "0.8"},
                     {Tone(-30, 60), Vivid(-50), Blur(0.8f)},
                     3},
        EndToEndCase{"png_all_five_compare",
                     Source::kPng,
                     {"--usm", "2,150,10", "--hsv", "30,0.1,0", "--tone", "10,20", "--vivid",
                      "40", "--blur", "1.5"},
                     kAllFive,
                     8,
                     true},
        EndToEndCase{"bmp", Source::kBmp, {"--tone", "10,20"}, {Tone(10, 20)}},
        EndToEndCase{"bmp_top_down", Source::kTopDownBmp, {"--vivid", "30"}, {Vivid(30)}},
        EndToEndCase{"tga", Source::kTga, {"--hsv", "120,0,0.1"}, {Hsv(120, 0, 0.1f)}},
        EndToEndCase{"jpeg", Source::kJpeg, {"--usm", "1,200,0"}, {Usm(1, 200, 0)}},
        // Only the rectangle is adjusted: the blur's edge rule applies at its
        // borders, not at the chart's.
        EndToEndCase{"chart_crop_blur_compare",
                     Source::kChart,
                     {"--blur", "2.5", "--usm", "1,300,0"},
                     {Blur(2.5f), Usm(1, 300, 0)},
                     4,
                     true,
                     {150, 140, 60, 40}},
        EndToEndCase{"png_crop_corner", Source::kPng, {"--hsv", "-45,0.2,0"},
                     {Hsv(-45, 0.2f, 0)}, 0, false, {9, 3, 4, 4}}),
    [](const ::testing::TestParamInfo<EndToEndCase> &p) { return std::string(p.param.name); });

// PNG kinds that stb's writer does not make, kept as files (made by
// fixtures/make_fixtures.py): 16-bit grey with alpha and Adam7 interlacing,
// a palette with transparency, 16-bit RGB. --tone keeps their alpha, the
// blur among the five sets it to 255.
TEST(Pxadjust, PngFixturesGiveTheSameBytesAsTheExports) {
  const struct {
    std::vector<std::string> args;
    std::vector<Call> calls;
  } runs[] = {{{"--tone", "-20,50"}, {Tone(-20, 50)}},
              {{"--usm", "2,150,10", "--hsv", "30,0.1,0", "--tone", "10,20", "--vivid", "40",
                "--blur", "1.5"},
               kAllFive}};
  for (const char *name : {"grey_alpha16_interlaced.png", "palette_trns.png", "rgb16.png"}) {
    const std::string input = std::string(PXADJUST_FIXTURES) + "/" + name;
    const std::vector<uint8_t> bytes = ReadBytes(input);
    Rgba before;
    ASSERT_TRUE(Decode(input, &before)) << input;
    for (const auto &run : runs) {
      const std::string out = std::string("fixture_") + name;
      std::remove(out.c_str());
      std::vector<std::string> args = {input, out, "--pad", "4"};
      args.insert(args.end(), run.args.begin(), run.args.end());
      const pxtest::ProgramResult r = Pxadjust(args, out);
      ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
      Rgba got;
      ASSERT_TRUE(Decode(out, &got)) << name;
      EXPECT_TRUE(got == ApplyDirectly(before, 4, run.calls)) << name << " " << run.args[0];
    }
    EXPECT_EQ(FirstDifference(bytes, ReadBytes(input)), "") << name << " modified";
  }
}

// ---------------------------------------------------------------------------
// Bad input

struct ErrorCase {
  const char *name;
  std::vector<std::string> args;  // "OUT" stands for this case's output file
  int exit_code;
  const char *message;  // part of the one-line error
};

std::ostream &operator<<(std::ostream &os, const ErrorCase &c) { return os << c.name; }

class BadInput : public ::testing::TestWithParam<ErrorCase> {
 public:
  static void SetUpTestSuite() {
    WriteImage("good.png", Fixture(5, 4), Format::kPng);
    std::vector<uint8_t> png = ReadBytes("good.png");
    png.resize(40);
    WriteBytes("truncated.png", png);
    WriteBytes("empty.png", {});
    const std::string text = "P3 this is a text file, not an image\n";
    WriteBytes("text.png", std::vector<uint8_t>(text.begin(), text.end()));
    // Pictures that hold every pixel they claim, too large for the layout.
    WriteBytes("huge.png", BlackPng(30000, 20000));     // stride fits, buffer does not
    WriteBytes("wide.png", BlackPng(600000000, 1));     // stride beyond 32 bits
    WriteBytes("big_png.png", BlackPng(19000, 19000));  // buffer fits, PNG encoder does not
    WriteBytes("big_compare.png", BlackPng(17000, 17000));  // fits alone, not side by side
    WriteBytes("big_pad.png", BlackPng(1, 600000));         // fits unpadded, not with --pad
    WriteBytes("tall.png", BlackPng(1, 20000000));          // more rows than the reader takes
    WriteBytes("row_2_24.bmp", OneBitBmpRow(1u << 24));     // wider than the PNG encoder takes
    std::vector<uint8_t> negative_width = TopDownBmp(Fixture(3, 2));
    negative_width[18 + 3] = 0xFF;  // width 0xFF000003, negative as int32
    WriteBytes("negative_width.bmp", negative_width);
    fs::create_directories("empty_dir");
    fs::create_directories("dir_out.png");
    // A library of the right name without the export asked for.
    CopyLibrary("pxtone", "wrong_lib", "pxvivid");
  }
};

TEST_P(BadInput, OneLineErrorExitCodeNoOutput) {
  const ErrorCase &c = GetParam();
  const std::string out = c.name == std::string("output_is_directory")
                              ? std::string("dir_out.png")
                              : std::string("err_") + c.name + ".png";
  if (out != "dir_out.png") std::remove(out.c_str());
  const std::vector<uint8_t> good = ReadBytes("good.png");
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(a == "OUT" ? out : a);

  const pxtest::ProgramResult r = Pxadjust(args, std::string("err_") + c.name);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("pxadjust: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::is_regular_file(out)) << "output written";
  for (const auto &entry : fs::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string().rfind(out + ".", 0), 0u)
        << "left behind " << entry.path();
  EXPECT_EQ(FirstDifference(good, ReadBytes("good.png")), "") << "input file modified";
}

INSTANTIATE_TEST_SUITE_P(
    Pxadjust, BadInput,
    ::testing::Values(
        ErrorCase{"unknown_option", {"OUT", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        ErrorCase{"unknown_short_option", {"-x", "OUT"}, 2, "unknown option '-x'"},
        ErrorCase{"missing_value_at_end", {"OUT", "--tone"}, 2, "--tone needs a value"},
        ErrorCase{"missing_value_before_option", {"OUT", "--usm", "--vivid", "4"}, 2,
                  "--usm needs a value"},
        ErrorCase{"missing_pad_value", {"OUT", "--pad"}, 2, "--pad needs a value"},
        ErrorCase{"missing_lib_dir_value", {"OUT", "--lib-dir"}, 2, "--lib-dir needs a value"},
        ErrorCase{"non_numeric_int", {"OUT", "--tone", "10,abc"}, 2, "CONTRAST 'abc'"},
        ErrorCase{"fraction_for_int", {"OUT", "--vivid", "2.5"}, 2, "AMOUNT '2.5'"},
        ErrorCase{"int_beyond_32_bits", {"OUT", "--vivid", "3000000000"}, 2, "'3000000000'"},
        ErrorCase{"non_numeric_float", {"OUT", "--hsv", "red"}, 2, "HUE 'red'"},
        ErrorCase{"nan", {"OUT", "--blur", "nan"}, 2, "SIGMA 'nan'"},
        ErrorCase{"float_overflow", {"OUT", "--blur", "1e39"}, 2, "SIGMA '1e39'"},
        ErrorCase{"trailing_garbage", {"OUT", "--blur", "1.5x"}, 2, "SIGMA '1.5x'"},
        ErrorCase{"empty_field", {"OUT", "--usm", "2,,10"}, 2, "AMOUNT ''"},
        ErrorCase{"too_many_values", {"OUT", "--tone", "1,2,3"}, 2, "--tone expects"},
        ErrorCase{"pad_negative", {"OUT", "--pad", "-4"}, 2, "--pad"},
        ErrorCase{"pad_too_large", {"OUT", "--pad", "100000"}, 2, "--pad"},
        ErrorCase{"crop_three_values", {"OUT", "--crop", "1,2,3"}, 2, "--crop expects"},
        ErrorCase{"crop_zero_width", {"OUT", "--crop", "0,0,0,5"}, 2, "--crop expects"},
        ErrorCase{"crop_negative_x", {"OUT", "--crop", "-1,0,5,5"}, 2, "--crop expects"},
        ErrorCase{"crop_outside_chart", {"OUT", "--crop", "300,200,85,10"}, 2,
                  "--crop 300,200,85,10 does not lie within the image of 384 x 256"},
        ErrorCase{"crop_outside_file", {"good.png", "OUT", "--crop", "0,1,5,4"}, 2,
                  "does not lie within the image of 5 x 4"},
        ErrorCase{"pad_twice", {"OUT", "--pad", "4", "--pad", "8"}, 2,
                  "--pad given more than once"},
        ErrorCase{"crop_twice", {"OUT", "--crop", "0,0,5,5", "--crop=1,1,5,5"}, 2,
                  "--crop given more than once"},
        ErrorCase{"lib_dir_twice", {"OUT", "--lib-dir", ".", "--lib-dir", "empty_dir"}, 2,
                  "--lib-dir given more than once"},
        ErrorCase{"flag_with_value", {"OUT", "--compare=yes"}, 2, "--compare takes no value"},
        ErrorCase{"no_output", {"--tone", "1"}, 2, "no output file"},
        ErrorCase{"too_many_files", {"good.png", "OUT", "third.png"}, 2, "too many file names"},
        ErrorCase{"output_is_input", {"good.png", "good.png", "--tone", "5"}, 2,
                  "is the input file"},
        ErrorCase{"input_missing", {"no_such_file.png", "OUT"}, 3, "cannot open 'no_such_file.png'"},
        ErrorCase{"input_is_text", {"text.png", "OUT"}, 3, "is not a PNG, JPEG, BMP or TGA image"},
        ErrorCase{"input_empty", {"empty.png", "OUT"}, 3, "is not a PNG, JPEG, BMP or TGA image"},
        ErrorCase{"input_truncated", {"truncated.png", "OUT", "--tone", "5"}, 3, "'truncated.png'"},
        ErrorCase{"input_is_directory", {"empty_dir", "OUT"}, 3, "'empty_dir'"},
        ErrorCase{"input_negative_width", {"negative_width.bmp", "OUT"}, 3,
                  "cannot decode 'negative_width.bmp': damaged"},
        ErrorCase{"buffer_beyond_32_bits", {"huge.png", "OUT"}, 4, "too large to lay out"},
        ErrorCase{"stride_beyond_32_bits", {"wide.png", "OUT"}, 4, "too large to lay out"},
        ErrorCase{"too_large_side_by_side", {"big_compare.png", "OUT", "--compare"}, 4,
                  "too large for --compare"},
        ErrorCase{"too_large_with_pad", {"big_pad.png", "OUT", "--pad", "4096"}, 4,
                  "too large to lay out"},
        ErrorCase{"too_large_for_png_encoder", {"big_png.png", "OUT"}, 4,
                  "too large to write as PNG"},
        ErrorCase{"too_wide_for_png_encoder", {"row_2_24.bmp", "OUT"}, 4,
                  "too wide to write as PNG: rows of 16777216 pixels exceed 4194303"},
        ErrorCase{"too_wide_side_by_side", {"row_2_24.bmp", "OUT", "--compare", "--crop",
                                            "0,0,2100000,1"}, 4,
                  "the side-by-side picture's rows of 4200008 pixels exceed 4194303"},
        ErrorCase{"too_many_rows_to_read", {"tall.png", "OUT", "--crop", "0,0,1,1"}, 4,
                  "too large to read: more than 16777216 rows"},
        ErrorCase{"library_missing", {"OUT", "--lib-dir", "empty_dir", "--tone", "5"}, 5,
                  "cannot load library pxtone"},
        ErrorCase{"export_missing", {"OUT", "--lib-dir", "wrong_lib", "--vivid", "5"}, 5,
                  "has no export f_Saturation"},
        ErrorCase{"output_directory_missing", {"no_such_dir/out.png", "--tone", "5"}, 6,
                  "cannot write 'no_such_dir/out.png'"},
        ErrorCase{"output_is_directory", {"OUT", "--tone", "5"}, 6, "cannot write 'dir_out.png'"},
        ErrorCase{"format_unknown", {"OUT", "--format", "gif"}, 2,
                  "--format: 'gif' is not png, jpeg, bmp or tga"},
        ErrorCase{"format_disagrees_with_name", {"OUT", "--format", "jpeg"}, 2,
                  "--format JPEG disagrees with the output name"},
        ErrorCase{"quality_zero", {"OUT", "--quality", "0"}, 2,
                  "--quality: '0' is not a whole number from 1 to 100"},
        ErrorCase{"quality_too_high", {"OUT", "--quality", "101"}, 2, "--quality: '101'"},
        ErrorCase{"png_level_too_high", {"OUT", "--png-level", "10"}, 2,
                  "--png-level: '10' is not a whole number from 0 to 9"},
        ErrorCase{"out_dir_without_inputs", {"--out-dir", "empty_dir", "--tone", "5"}, 2,
                  "--out-dir needs at least one input file"},
        ErrorCase{"out_dir_with_standard_input", {"--out-dir", "empty_dir", "good.png", "-"}, 2,
                  "standard input ('-') cannot be one of the inputs of --out-dir"},
        ErrorCase{"out_dir_two_inputs_one_name",
                  {"--out-dir", "empty_dir", "good.png", "empty_dir/../good.png"}, 2,
                  "would both be written to"},
        ErrorCase{"out_dir_onto_an_input", {"--out-dir", ".", "good.png"}, 2,
                  "pxadjust never overwrites an input"},
        ErrorCase{"out_dir_twice", {"--out-dir", "a", "--out-dir", "b", "good.png"}, 2,
                  "--out-dir given more than once"}),
    [](const ::testing::TestParamInfo<ErrorCase> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Damaged files: refused with status 3 before anything is decoded, so the
// run needs no more memory than a small program does.

// The address space a refusing run is given (none under the sanitizers,
// which reserve terabytes).
constexpr uint64_t kSmallAddressSpace = uint64_t{256} << 20;

pxtest::RunLimits SmallRun() {
  pxtest::RunLimits limits;
  if (!pxtest::kSanitizedBuild) limits.address_space = kSmallAddressSpace;
  return limits;
}

std::vector<uint8_t> Encoded(Format format) {
  WriteImage("damaged_source.tmp", Fixture(13, 7), format);
  return ReadBytes("damaged_source.tmp");
}

std::vector<uint8_t> Head(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

std::vector<uint8_t> WithoutTail(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

// Bytes of a fixed pseudo-random sequence after `prefix`, `size` in all.
std::vector<uint8_t> Noise(std::vector<uint8_t> prefix, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  while (prefix.size() < size) prefix.push_back(static_cast<uint8_t>(random() >> 24));
  return prefix;
}

size_t Find(const std::vector<uint8_t> &bytes, std::vector<uint8_t> what) {
  return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) -
                             bytes.begin());
}

// A 32-bit uncompressed TGA header claiming 65535 x 65535 pixels, then
// `size` - 18 bytes of pixels.
std::vector<uint8_t> TgaClaim(size_t size) {
  std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 8};
  return Noise(f, size, 7);
}

// The JPEG encoding of the fixture, its frame header claiming width x height.
std::vector<uint8_t> JpegClaim(uint16_t width, uint16_t height) {
  std::vector<uint8_t> f = Encoded(Format::kJpeg);
  const size_t sof = Find(f, {0xFF, 0xC0});
  f[sof + 5] = static_cast<uint8_t>(height >> 8), f[sof + 6] = static_cast<uint8_t>(height);
  f[sof + 7] = static_cast<uint8_t>(width >> 8), f[sof + 8] = static_cast<uint8_t>(width);
  return f;
}

// A PNG of IHDR (8-bit RGBA, width x height), `idat` bytes of image data
// and IEND.
std::vector<uint8_t> PngClaim(uint32_t width, uint32_t height, size_t idat) {
  std::vector<uint8_t> f = PngHeader(width, height);
  f.resize(f.size() - 4);  // the IHDR without its CRC
  PutBe32(&f, Crc32(f.data() + 12, f.size() - 12));
  if (idat > 0) PngChunk(&f, "IDAT", Noise({0x78, 0x01}, idat, 3));
  PngChunk(&f, "IEND", {});
  return f;
}

struct DamagedCase {
  const char *name;
  std::vector<uint8_t> (*make)();
  const char *message;  // part of the one-line error, after the file's name
};

std::ostream &operator<<(std::ostream &os, const DamagedCase &c) { return os << c.name; }

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, RefusedWithStatus3InLittleMemory) {
  const DamagedCase &c = GetParam();
  const std::string input = std::string("damaged_") + c.name;
  const std::string out = input + ".png";
  const std::vector<uint8_t> bytes = c.make();
  ASSERT_LT(bytes.size(), 1024u) << "every damaged file is small";
  WriteBytes(input, bytes);
  std::remove(out.c_str());

  const pxtest::ProgramResult r = pxtest::RunProgram("pxadjust", {input, out, "--tone", "5"},
                                                     input, SmallRun());
  EXPECT_EQ(r.exit_code, 3) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("pxadjust: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("'" + input + "'" + c.message), std::string::npos) << lines[0];
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(FirstDifference(bytes, ReadBytes(input)), "") << "input file modified";
  if (r.peak_memory > 0 && !pxtest::kSanitizedBuild) {
    EXPECT_LT(r.peak_memory, int64_t{64} << 20);
  }
}

const char kDamagedBmp[] = ": damaged or truncated BMP: ";
const char kDamagedPng[] = ": damaged or truncated PNG: ";
const char kDamagedJpeg[] = ": damaged or truncated JPEG: ";
const char kNotAnImage[] = " is not a PNG, JPEG, BMP or TGA image";

INSTANTIATE_TEST_SUITE_P(
    Pxadjust, Damaged,
    ::testing::Values(
        DamagedCase{"empty", [] { return std::vector<uint8_t>(); }, kNotAnImage},
        DamagedCase{"random", [] { return Noise({}, 1000, 1); }, kNotAnImage},
        DamagedCase{"random_after_png_signature",
                    [] { return Noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 1000, 2); },
                    kDamagedPng},
        DamagedCase{"random_after_bm", [] { return Noise({'B', 'M'}, 1000, 3); }, kDamagedBmp},
        DamagedCase{"random_after_jpeg_start", [] { return Noise({0xFF, 0xD8, 0xFF}, 1000, 4); },
                    kDamagedJpeg},
        // Truncated inside the header.
        DamagedCase{"bmp_cut_in_header", [] { return Head(Encoded(Format::kBmp), 40); },
                    ": damaged or truncated BMP: the file ends inside its header (122 bytes needed, 40 there)"},
        DamagedCase{"png_cut_in_header", [] { return Head(Encoded(Format::kPng), 20); },
                    ": damaged or truncated PNG: the file ends inside its header"},
        DamagedCase{"jpeg_cut_in_header", [] { return Head(Encoded(Format::kJpeg), 100); },
                    ": damaged or truncated JPEG: a segment of 132 bytes at byte 20 that runs "
                    "past the end of the file (100 bytes), before the frame header"},
        DamagedCase{"tga_cut_in_header", [] { return Head(Encoded(Format::kTga), 12); },
                    kNotAnImage},
        // The header whole, pixels missing.
        DamagedCase{"bmp_last_row_short", [] { return WithoutTail(Encoded(Format::kBmp), 1); },
                    ": damaged or truncated BMP: 13 x 7 pixels of 32 bits need 52 bytes a row "
                    "from byte 122, but the file of 485 bytes holds 6 of the 7 rows"},
        DamagedCase{"bmp_no_pixels", [] { return Head(Encoded(Format::kBmp), 122); },
                    ": damaged or truncated BMP: 13 x 7 pixels of 32 bits need 52 bytes a row "
                    "from byte 122, but the file of 122 bytes holds 0 of the 7 rows"},
        DamagedCase{"tga_packets_short", [] { return WithoutTail(Encoded(Format::kTga), 3); },
                    ": damaged or truncated TGA: its run-length packets end after"},
        DamagedCase{"tga_uncompressed_short",
                    [] {
                      std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 0, 7, 0, 24, 0};
                      return Noise(f, 18 + 13 * 7 * 3 - 1, 5);
                    },
                    ": damaged or truncated TGA: 13 x 7 pixels of 3 bytes need 291 bytes, the file has 290"},
        DamagedCase{"png_cut_in_image_data",
                    [] {
                      const std::vector<uint8_t> f = Encoded(Format::kPng);
                      return Head(f, Find(f, {'I', 'D', 'A', 'T'}) + 20);
                    },
                    ": damaged or truncated PNG: a chunk of"},
        DamagedCase{"png_without_image_data", [] { return PngClaim(13, 7, 0); },
                    ": damaged or truncated PNG: 13 x 7 pixels need 371 bytes of filtered rows"},
        DamagedCase{"png_without_end", [] { return WithoutTail(Encoded(Format::kPng), 12); },
                    ": damaged or truncated PNG: the file ends after"},
        DamagedCase{"jpeg_cut_in_scan", [] { return WithoutTail(Encoded(Format::kJpeg), 20); },
                    ": damaged or truncated JPEG: the file ends after"},
        // A Huffman table of more codes than the decoder's arrays hold.
        DamagedCase{"jpeg_huffman_table_of_4080_codes",
                    [] {
                      std::vector<uint8_t> f = Encoded(Format::kJpeg);
                      const size_t dht = Find(f, {0xFF, 0xC4});
                      std::fill(f.begin() + static_cast<std::ptrdiff_t>(dht) + 5,
                                f.begin() + static_cast<std::ptrdiff_t>(dht) + 21, 0xFF);
                      return f;
                    },
                    ": damaged or truncated JPEG: a Huffman table of 4080 codes (at most 256)"},
        DamagedCase{"jpeg_without_scan",
                    [] {
                      const std::vector<uint8_t> f = Encoded(Format::kJpeg);
                      std::vector<uint8_t> g = Head(f, Find(f, {0xFF, 0xDA}));
                      g.insert(g.end(), {0xFF, 0xD9});
                      return g;
                    },
                    ": damaged or truncated JPEG: no scan"},
        // Odd width: 13 pixels of 3 bytes are padded to 40 bytes a row, so
        // 327 bytes hold only 6 of the 7 rows (334 with the last row's pad).
        DamagedCase{"bmp_24_bit_odd_width_short", [] { return Head(Bmp24(Fixture(13, 7)), 327); },
                    ": damaged or truncated BMP: 13 x 7 pixels of 24 bits need 40 bytes a row "
                    "from byte 54, but the file of 327 bytes holds 6 of the 7 rows"},
        // Pixels whose index lies past the palette.
        DamagedCase{"bmp_8_bit_index_past_palette",
                    [] {
                      return IndexedBmp(8, {0xFF0000, 0x00FF00}, 13, 7,
                                        [](int x, int y) { return x == 9 && y == 2 ? 200 : x % 2; });
                    },
                    ": damaged or truncated BMP: a pixel of colour 200 (row 4 as stored, column 9) "
                    "where its palette has 2 colours"},
        DamagedCase{"bmp_1_bit_palette_of_one",
                    [] {
                      return IndexedBmp(1, {0x123456}, 13, 7,
                                        [](int x, int y) { return x == 12 && y == 6 ? 1 : 0; });
                    },
                    ": damaged or truncated BMP: a pixel of colour 1 (row 0 as stored, column 12) "
                    "where its palette has 1 colour"},
        DamagedCase{"bmp_4_bit_index_past_palette",
                    [] {
                      return IndexedBmp(4, {0, 0xFFFFFF, 0x808080}, 13, 7,
                                        [](int x, int y) { return (x + y) % 3 + (x == 4 && y == 0 ? 12 : 0); });
                    },
                    ": damaged or truncated BMP: a pixel of colour 13 (row 6 as stored, column 4) "
                    "where its palette has 3 colours"},
        // A scan that uses a table the file does not define (stb's writer
        // defines quantisation tables 0 and 1 and Huffman tables 0 and 1).
        DamagedCase{"jpeg_quantisation_table_missing",
                    [] {
                      std::vector<uint8_t> f = Encoded(Format::kJpeg);
                      f[Find(f, {0xFF, 0xC0}) + 12] = 2;  // the first component's table
                      return f;
                    },
                    ": damaged or truncated JPEG: scan 1 uses quantisation table 2 for component 1, "
                    "which the file has not defined"},
        DamagedCase{"jpeg_huffman_dc_table_missing",
                    [] {
                      std::vector<uint8_t> f = Encoded(Format::kJpeg);
                      f[Find(f, {0xFF, 0xDA}) + 6] = 0x30;  // the first component's tables
                      return f;
                    },
                    ": damaged or truncated JPEG: scan 1 uses Huffman DC table 3 for component 1, "
                    "which the file has not defined"},
        DamagedCase{"jpeg_huffman_ac_table_missing",
                    [] {
                      std::vector<uint8_t> f = Encoded(Format::kJpeg);
                      f[Find(f, {0xFF, 0xDA}) + 10] = 0x12;  // the third component's tables
                      return f;
                    },
                    ": damaged or truncated JPEG: scan 1 uses Huffman AC table 2 for component 3, "
                    "which the file has not defined"},
        // A critical chunk the decoder does not know, named in the message:
        // its type's bytes are not printed as they are.
        DamagedCase{"png_unknown_chunk_type_with_line_break",
                    [] {
                      std::vector<uint8_t> f = Encoded(Format::kPng);
                      const size_t idat = Find(f, {'I', 'D', 'A', 'T'});
                      std::vector<uint8_t> chunk;
                      PngChunk(&chunk, "\nLTE", {1, 2, 3});
                      f.insert(f.begin() + static_cast<std::ptrdiff_t>(idat) - 4, chunk.begin(),
                               chunk.end());
                      return f;
                    },
                    ": damaged or unsupported image data (stb_image: ?LTE PNG chunk not known)"},
        // Huge claimed sizes: a few bytes that would cost gigabytes.
        DamagedCase{"bmp_claims_20000_x_16000", [] { return BmpHeader(20000, 16000); },
                    ": damaged or truncated BMP: 20000 x 16000 pixels of 32 bits need 80000 bytes "
                    "a row from byte 54, but the file of 54 bytes holds 0 of the 16000 rows"},
        DamagedCase{"bmp_claims_a_row_of_2_24", [] { return BmpHeader(1u << 24, 1); },
                    ": damaged or truncated BMP: 16777216 x 1 pixels of 32 bits"},
        DamagedCase{"bmp_1_bit_row_of_2_24_short", [] { return Head(OneBitBmpRow(1u << 24), 1000); },
                    ": damaged or truncated BMP: 16777216 x 1 pixels of 1 bit need 2097152 bytes a row"},
        DamagedCase{"tga_claims_65535_x_65535", [] { return TgaClaim(200); },
                    ": damaged or truncated TGA: 65535 x 65535 pixels of 4 bytes"},
        DamagedCase{"png_claims_20000_x_20000", [] { return PngClaim(20000, 20000, 900); },
                    ": damaged or truncated PNG: 20000 x 20000 pixels need 1600020000 bytes of "
                    "filtered rows, more than its 900 bytes of image data can inflate to"},
        DamagedCase{"png_claims_a_row_of_2_24", [] { return PngClaim(1u << 24, 1, 900); },
                    kDamagedPng},
        DamagedCase{"jpeg_claims_65535_x_65535", [] { return JpegClaim(65535, 65535); },
                    ": damaged or truncated JPEG: 65535 x 65535 pixels in"},
        DamagedCase{"jpeg_claims_a_row_of_65535", [] { return JpegClaim(65535, 1); },
                    kDamagedJpeg}),
    [](const ::testing::TestParamInfo<DamagedCase> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Files the decoder does not fill the whole picture from: the output must
// not depend on what the memory held before. Each is converted twice, the
// allocator filling the memory it hands out with another byte each time
// (glibc's MALLOC_PERTURB_, AddressSanitizer's malloc_fill_byte).

struct Conversion {
  int exit_code = -1;
  std::string err;
  std::vector<uint8_t> png;
};

Conversion ConvertWithFill(const std::string &input, int fill) {
  const std::string out = input + ".png";
  std::remove(out.c_str());
  pxtest::RunLimits limits;
  const char *asan = std::getenv("ASAN_OPTIONS");
  limits.environment = {
      "MALLOC_PERTURB_=" + std::to_string(fill),
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
          "malloc_fill_byte=" + std::to_string(fill) + ":max_malloc_fill_size=268435456"};
  const pxtest::ProgramResult r = pxtest::RunProgram("pxadjust", {input, out}, out, limits);
  Conversion c;
  c.exit_code = r.exit_code;
  c.err = r.err;
  c.png = ReadBytes(out);
  return c;
}

// The fixture of width x height pixels as a JPEG from stb's writer (4:2:0,
// blocks of 16 x 16 pixels).
std::vector<uint8_t> Jpeg(int width, int height) {
  WriteImage("damaged_source.tmp", Fixture(width, height), Format::kJpeg);
  return ReadBytes("damaged_source.tmp");
}

// A restart interval of one block group before the scan, whose data has no
// restart markers.
std::vector<uint8_t> WithRestartInterval(std::vector<uint8_t> f) {
  const std::vector<uint8_t> dri = {0xFF, 0xDD, 0, 4, 0, 1};
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(Find(f, {0xFF, 0xDA})), dri.begin(), dri.end());
  return f;
}

struct UndecodedCase {
  const char *name;
  std::vector<uint8_t> (*make)();
};

TEST(Pxadjust, PartsTheDecoderLeavesDoNotShowMemory) {
  const UndecodedCase cases[] = {
      // A frame of 64 rows over the scan data of 16, with a restart
      // interval of one block group (16 x 16 pixels) and no restart
      // marker: the decoder stops where the data ends.
      {"jpeg_frame_taller_than_scan",
       [] {
         std::vector<uint8_t> f = WithRestartInterval(Jpeg(16, 16));
         f[Find(f, {0xFF, 0xC0}) + 6] = 64;  // the frame's height, low byte
         return f;
       }},
      // A scan of the first component only, then the end: the other two
      // are never decoded. (The scan keeps 8 bytes of the three
      // components' data, enough for the two blocks of the first.)
      {"jpeg_scan_of_one_component",
       [] {
         std::vector<uint8_t> f = Encoded(Format::kJpeg);
         const auto sos = static_cast<std::ptrdiff_t>(Find(f, {0xFF, 0xDA}));
         f[static_cast<size_t>(sos) + 3] = 8;  // segment length
         f[static_cast<size_t>(sos) + 4] = 1;  // components
         f.erase(f.begin() + sos + 7, f.begin() + sos + 11);
         auto end = f.begin() + sos + 2 + 8 + 8;
         if (end[-1] == 0xFF) ++end;  // not between a 0xFF and its stuffed 0
         f.erase(end, f.end());
         f.insert(f.end(), {0xFF, 0xD9});
         return f;
       }},
  };
  for (const UndecodedCase &c : cases) {
    const std::string input = std::string("undecoded_") + c.name + ".jpg";
    WriteBytes(input, c.make());
    const Conversion a = ConvertWithFill(input, 0x55), b = ConvertWithFill(input, 0xAA);
    ASSERT_EQ(a.exit_code, 0) << c.name << ": " << a.err;
    ASSERT_EQ(b.exit_code, 0) << c.name << ": " << b.err;
    Rgba got;
    ASSERT_TRUE(Decode(input + ".png", &got)) << c.name;
    EXPECT_GE(got.width, 13) << c.name;
    EXPECT_TRUE(a.png == b.png) << c.name << ": the output depends on the memory's contents";
  }
}

// A palette PNG with indices past its palette of 2 colours: those pixels
// are opaque black, however the memory was filled.
TEST(Pxadjust, PngIndexPastThePaletteIsOpaqueBlack) {
  const std::vector<uint8_t> colours = {200, 10, 20, 30, 220, 40};
  const std::vector<uint8_t> alpha = {128};
  WriteBytes("short_palette.png", PalettePng(13, 7, colours, alpha));
  const Conversion a = ConvertWithFill("short_palette.png", 0x55);
  const Conversion b = ConvertWithFill("short_palette.png", 0xAA);
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_TRUE(a.png == b.png);
  Rgba got;
  ASSERT_TRUE(Decode("short_palette.png.png", &got));
  ASSERT_EQ(got.width, 13);
  ASSERT_EQ(got.height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      const int index = (x * 37 + y * 11) % 256;
      const uint8_t expected[4] = {
          static_cast<uint8_t>(index < 2 ? colours[static_cast<size_t>(index) * 3] : 0),
          static_cast<uint8_t>(index < 2 ? colours[static_cast<size_t>(index) * 3 + 1] : 0),
          static_cast<uint8_t>(index < 2 ? colours[static_cast<size_t>(index) * 3 + 2] : 0),
          static_cast<uint8_t>(index == 0 ? 128 : 255)};
      const uint8_t *p = &got.px[(static_cast<size_t>(y) * 13 + static_cast<size_t>(x)) * 4];
      EXPECT_TRUE(std::equal(expected, expected + 4, p)) << x << "," << y << " index " << index;
    }
}

// BMPs with the 56-byte header: bit fields whose masks are in the header
// (32 bits with alpha, 16 bits of 5-6-5), and plain 24-bit rows.
TEST(Pxadjust, BmpWithThe56ByteHeaderIsRead) {
  const Rgba fixture = Fixture(13, 7);
  for (int bits : {32, 16, 24}) {
    Rgba held;
    std::vector<uint8_t> f;
    if (bits == 24) {
      f = Bmp24(fixture);  // the 40-byte header, widened with 16 bytes of masks
      f.insert(f.begin() + 54, 16, 0);
      f[14] = 56;
      f[10] = 70;
      held = fixture;
      for (size_t i = 3; i < held.px.size(); i += 4) held.px[i] = 255;
    } else {
      f = V3Bmp(fixture, bits, &held);
    }
    const std::string input = "v3_" + std::to_string(bits) + ".bmp";
    WriteBytes(input, f);
    std::remove("v3.png");
    const pxtest::ProgramResult r = Pxadjust({input, "v3.png", "--tone", "10,20"}, "v3");
    ASSERT_EQ(r.exit_code, 0) << bits << " bits: " << r.err;
    Rgba got;
    ASSERT_TRUE(Decode("v3.png", &got));
    EXPECT_TRUE(got == ApplyDirectly(held, 0, {Tone(10, 20)})) << bits << " bits";
  }
}

// The most pixels a file under 1 KB can hold, a 1-bit palette PNG whose rows
// deflate at the format's limit, and each well-formed format: read and
// written within a small address space. The dense picture also with the
// options that cost most memory: the widest padding, the side-by-side copy
// and f_USM's working blocks.
TEST(Pxadjust, SmallFilesNeedLittleMemory) {
  struct Run {
    std::string input;
    std::vector<std::string> args;
    int width, height;
    bool limited;  // run under the address-space limit
  };
  const std::string dense = std::string(PXADJUST_FIXTURES) + "/dense_1bit_under_1k.png";
  std::vector<Run> runs = {
      {dense, {"--tone", "10,20"}, 2720, 2760, true},
      {dense, {"--pad", "4096", "--compare", "--usm", "5,100,0", "--blur", "3"}, 2 * 2720 + 8, 2760,
       false}};
  for (const auto &format :
       {std::make_pair(Format::kPng, ".png"), std::make_pair(Format::kBmp, ".bmp"),
        std::make_pair(Format::kTga, ".tga"), std::make_pair(Format::kJpeg, ".jpg")}) {
    const std::string name = std::string("small") + format.second;
    WriteImage(name, Fixture(13, 7), format.first);
    runs.push_back({name, {"--tone", "10,20"}, 13, 7, true});
  }
  for (const Run &run : runs) {
    ASSERT_LT(fs::file_size(run.input), 1024u) << run.input;
    std::remove("small_out.png");
    std::vector<std::string> args = {run.input, "small_out.png"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const pxtest::ProgramResult r = pxtest::RunProgram(
        "pxadjust", args, "small_out", run.limited ? SmallRun() : pxtest::RunLimits());
    ASSERT_EQ(r.exit_code, 0) << run.input << ": " << r.err;
    Rgba got;
    ASSERT_TRUE(Decode("small_out.png", &got));
    EXPECT_EQ(got.width, run.width);
    EXPECT_EQ(got.height, run.height);
    if (r.peak_memory > 0 && !pxtest::kSanitizedBuild) {
      EXPECT_LT(r.peak_memory, int64_t{256} << 20) << run.input << " " << run.args[0];
    }
  }
}

// A row of 2^24 pixels cannot be written as PNG, but a part of it can.
TEST(Pxadjust, CropOfARowTooWideToWrite) {
  WriteBytes("row_2_24_crop.bmp", OneBitBmpRow(1u << 24));
  std::remove("row_2_24_crop.png");
  const pxtest::ProgramResult r = Pxadjust(
      {"row_2_24_crop.bmp", "row_2_24_crop.png", "--crop", "16777200,0,16,1", "--tone", "50"},
      "row_2_24_crop");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgba got;
  ASSERT_TRUE(Decode("row_2_24_crop.png", &got));
  Rgba black;
  black.width = 16;
  black.height = 1;
  for (int x = 0; x < 16; ++x) black.px.insert(black.px.end(), {0, 0, 0, 255});
  EXPECT_TRUE(got == ApplyDirectly(black, 0, {Tone(50, 0)}));
}

// With --crop only the rectangle is padded and written, so a rectangle of an
// image too large to pad whole is adjusted like any other.
TEST(Pxadjust, CropOfAnImageTooLargeToPadWhole) {
  const Rgba tall = Fixture(1, 600000);  // 4 * 1 + 4096 bytes a row: beyond 2 GiB
  WriteImage("tall.png", tall, Format::kPng);
  std::remove("tall_crop.png");
  const pxtest::ProgramResult r =
      Pxadjust({"tall.png", "tall_crop.png", "--pad", "4096", "--compare", "--crop",
                "0,599990,1,10", "--tone", "10,20"},
               "tall_crop");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgba got;
  ASSERT_TRUE(Decode("tall_crop.png", &got));
  const Rgba part = Rect(tall, 0, 599990, 1, 10);
  ASSERT_EQ(got.width, 2 + 8);
  EXPECT_TRUE(Columns(got, 0, 1) == part);
  EXPECT_TRUE(Columns(got, 9, 1) == ApplyDirectly(part, 4096, {Tone(10, 20)}));
}

TEST(Pxadjust, FailureLeavesExistingOutputAlone) {
  WriteImage("keep_in.png", Fixture(4, 3), Format::kPng);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::vector<std::vector<std::string>> failing = {
      {"text_input.txt", "keep.png"},
      {"keep_in.png", "keep.png", "--lib-dir", "no_such_dir", "--tone", "5"},
      {"keep_in.png", "keep.png", "--tone", "x"}};
  WriteBytes("text_input.txt", {'h', 'i'});
  for (const auto &args : failing) {
    WriteBytes("keep.png", old);
    const pxtest::ProgramResult r = Pxadjust(args, "keep");
    EXPECT_NE(r.exit_code, 0) << args[2];
    EXPECT_EQ(FirstDifference(old, ReadBytes("keep.png")), "");
  }
}

TEST(Pxadjust, ReplacesAnExistingOutput) {
  WriteBytes("replace.png", {'o', 'l', 'd'});
  const pxtest::ProgramResult r = Pxadjust({"replace.png", "--tone", "10,20"}, "replace");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgba got;
  ASSERT_TRUE(Decode("replace.png", &got));
  EXPECT_TRUE(got == ApplyDirectly(PlainChart(), 0, {Tone(10, 20)}));
}

// A library that is not there only stops the adjustments that need it.
TEST(Pxadjust, MissingLibraryLeavesOthersWorking) {
  CopyLibrary("pxtone", "only_tone", "pxtone");
  std::remove("only_tone.png");
  pxtest::ProgramResult r =
      Pxadjust({"only_tone.png", "--lib-dir", "only_tone", "--tone", "10,20"}, "only_tone");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgba got;
  ASSERT_TRUE(Decode("only_tone.png", &got));
  EXPECT_TRUE(got == ApplyDirectly(PlainChart(), 0, {Tone(10, 20)}));

  std::remove("only_tone.png");
  const char *others[][3] = {{"--vivid", "5", "pxvivid"},
                             {"--hsv", "5", "pxhue"},
                             {"--usm", "1", "pxfocus"},
                             {"--blur", "1", "pxfocus"}};
  for (const auto &other : others) {
    r = Pxadjust({"only_tone.png", "--lib-dir", "only_tone", "--tone", "10", other[0], other[1]},
                 "only_tone");
    EXPECT_EQ(r.exit_code, 5) << other[0];
    EXPECT_NE(r.err.find(std::string("library ") + other[2]), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("only_tone.png"));
  }
}

// An installed tree (scripts/build.sh) has bin/pxadjust and lib/libpx*.so.
TEST(Pxadjust, InstalledOnLinuxFindsTheLibrariesInLib) {
#if defined(_WIN32)
  GTEST_SKIP() << "the DLLs are installed beside pxadjust.exe";
#else
  fs::create_directories("installed/bin");
  fs::remove("installed/bin/pxadjust");
  fs::copy_file(pxtest::ExecutableDirectory() + "/pxadjust", "installed/bin/pxadjust");
  CopyLibrary("pxtone", "installed/lib", "pxtone");
  std::remove("installed.png");
  const pxtest::ProgramResult r =
      pxtest::RunProgram("installed/bin/pxadjust", {"installed.png", "--tone", "10,20"}, "installed");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgba got;
  ASSERT_TRUE(Decode("installed.png", &got));
  EXPECT_TRUE(got == ApplyDirectly(PlainChart(), 0, {Tone(10, 20)}));
#endif
}

// The files a runtime package installs: each library under its SONAME
// (libpxtone.so.1, a link) and its full version, without the development
// link libpxtone.so. pxadjust runs from them, given as --lib-dir and as the
// lib/ of an installed tree.
TEST(Pxadjust, RunsFromTheLibrariesRuntimeFilesOnly) {
#if defined(_WIN32)
  GTEST_SKIP() << "a DLL has one name";
#else
  const std::vector<std::string> libraries = {"pxfocus", "pxhue", "pxtone", "pxvivid"};
  fs::remove_all("runtime");
  fs::create_directories("runtime/bin");
  fs::create_directories("runtime/lib");
  fs::copy_file(pxtest::ExecutableDirectory() + "/pxadjust", "runtime/bin/pxadjust");
  size_t copied = 0;
  for (const auto &entry : fs::directory_iterator(pxtest::ExecutableDirectory())) {
    const std::string name = entry.path().filename().string();
    for (const std::string &library : libraries) {
      const std::string link = pxtest::LibraryFileName(library);
      if (name.rfind(link + ".", 0) != 0) continue;  // the runtime names only
      if (fs::is_symlink(entry.symlink_status()))
        fs::copy_symlink(entry.path(), "runtime/lib/" + name);
      else
        fs::copy_file(entry.path(), "runtime/lib/" + name);
      ++copied;
    }
  }
  ASSERT_GE(copied, 2 * libraries.size()) << "each library's SONAME link and file";
  for (const std::string &library : libraries)
    ASSERT_FALSE(fs::exists("runtime/lib/" + pxtest::LibraryFileName(library)));

  const std::vector<std::string> five = {"--usm", "2,150,10", "--hsv", "30,0.1,0", "--tone",
                                         "10,20", "--vivid", "40", "--blur", "1.5"};
  for (const bool installed : {false, true}) {
    std::vector<std::string> args = {"runtime.png"};
    if (!installed) args.insert(args.end(), {"--lib-dir", "runtime/lib"});
    args.insert(args.end(), five.begin(), five.end());
    args.push_back("--verbose");
    std::remove("runtime.png");
    const pxtest::ProgramResult r = pxtest::RunProgram(
        installed ? "runtime/bin/pxadjust" : "pxadjust", args, "runtime");
    ASSERT_EQ(r.exit_code, 0) << (installed ? "installed: " : "--lib-dir: ") << r.err;
    Rgba got;
    ASSERT_TRUE(Decode("runtime.png", &got));
    EXPECT_TRUE(got == ApplyDirectly(PlainChart(), 0, kAllFive));
    EXPECT_NE(r.err.find("f_BrightContrast from "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("libpxtone.so."), std::string::npos) << r.err;
  }
#endif
}

TEST(Pxadjust, HelpListsEveryOptionWithRangeAndDefault) {
  const pxtest::ProgramResult r = Pxadjust({"--help"}, "help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const char *expected[] = {
      "--usm RADIUS[,AMOUNT[,THRESHOLD]]", "RADIUS: 0 to 100", "AMOUNT: 0 to 500, integer, default 100",
      "THRESHOLD: 0 to 255, integer, default 0", "--hsv HUE[,SATURATION[,VALUE]]",
      "HUE: -360 to 360", "SATURATION: -1 to 1, decimal, default 0",
      "VALUE: -1 to 1, decimal, default 0", "--tone BRIGHTNESS[,CONTRAST]",
      "BRIGHTNESS: -100 to 100", "CONTRAST: -100 to 100, integer, default 0",
      "--vivid AMOUNT", "AMOUNT: -100 to 100", "--blur SIGMA", "SIGMA: 0 to",
      "--compare", "--time", "--verbose", "--pad BYTES", "default 0",
      "--crop X,Y,WIDTH,HEIGHT", "--lib-dir DIR",
      "--help", "--version", "Exit status", "--out-dir DIR", "--format FORMAT",
      "--quality QUALITY", "JPEG quality, 1 to 100 (default 90)", "--png-level LEVEL",
      "PNG compression, 0", "default 1", "--progress", "--no-progress", ".jpg or .jpeg",
      "OUTPUT - is standard output", "without alpha",
      "7  the output's name names no format pxadjust writes"};
  for (const char *text : expected) EXPECT_NE(r.out.find(text), std::string::npos) << text;
  for (const std::string &line : Lines(r.out)) EXPECT_LE(line.size(), 79u) << line;
}

struct VerboseCase {
  std::vector<std::string> args;
  const char *note;  // nullptr: no value is out of range
};

TEST(Pxadjust, VerboseNotesValuesOutsideTheirRange) {
  const VerboseCase cases[] = {
      {{"--tone", "150,20"}, "--tone BRIGHTNESS 150 is outside -100..100"},
      {{"--tone", "10,-101"}, "--tone CONTRAST -101 is outside -100..100"},
      {{"--vivid", "101"}, "--vivid AMOUNT 101 is outside -100..100"},
      {{"--usm", "2,600,10"}, "--usm AMOUNT 600 is outside 0..500"},
      {{"--usm", "2,100,-1"}, "--usm THRESHOLD -1 is outside 0..255"},
      {{"--hsv", "400"}, "--hsv HUE 400 is outside -360..360"},
      {{"--hsv", "0,-1.5"}, "--hsv SATURATION -1.5 is outside -1..1"},
      {{"--tone", "100,-100", "--vivid", "-100", "--usm", "100,500,255", "--hsv", "-360,1,-1"},
       nullptr},
  };
  for (const VerboseCase &c : cases) {
    for (bool verbose : {false, true}) {
      std::vector<std::string> args = {"verbose.png"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (verbose) args.push_back("--verbose");
      const pxtest::ProgramResult r = Pxadjust(args, "verbose");
      EXPECT_EQ(r.exit_code, 0) << c.args[1] << ": " << r.err;
      const bool noted = r.err.find("is outside") != std::string::npos;
      EXPECT_EQ(noted, verbose && c.note != nullptr) << c.args[1] << ": " << r.err;
      if (verbose && c.note != nullptr) {
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
      }
      if (!verbose) {
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// With --pad, --verbose reports per adjustment whether the export wrote into
// the bytes past each row's last pixel: f_FastGaussFilter documents that it
// fills them with 255, the others that they never touch them.
TEST(Pxadjust, VerboseReportsWhichExportsWriteTheRowPadding) {
  const pxtest::ProgramResult r = Pxadjust(
      {"padding.png", "--verbose", "--pad", "12", "--tone", "10,20", "--vivid", "40", "--hsv",
       "30,0.1,0", "--usm", "2,150,10", "--blur", "1.5", "--crop", "0,150,100,20"},
      "padding");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const char *expected[] = {
      "--tone 10,20: f_BrightContrast left the row padding alone",
      "--vivid 40: f_Saturation left the row padding alone",
      "--hsv 30,0.1,0: f_HSVAdjust left the row padding alone",
      "--usm 2,150,10: f_USM left the row padding alone",
      "--blur 1.5: f_FastGaussFilter changed 240 of 240 row-padding bytes",
      "buffer: 100 x 20 pixels, stride 412 bytes (12 bytes of padding per row)"};
  const std::vector<std::string> lines = Lines(r.err);
  for (const char *line : expected) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("pxadjust: ") + line),
              lines.end())
        << line << "\n" << r.err;
  }
  // Without padding there is nothing to report.
  const pxtest::ProgramResult unpadded =
      Pxadjust({"padding.png", "--verbose", "--blur", "1.5"}, "padding");
  ASSERT_EQ(unpadded.exit_code, 0) << unpadded.err;
  EXPECT_EQ(unpadded.err.find("row padding"), std::string::npos) << unpadded.err;
  EXPECT_NE(unpadded.err.find("(0 bytes of padding per row)"), std::string::npos) << unpadded.err;
}

// ---------------------------------------------------------------------------
// Output formats, standard input and output, several inputs, progress

// What a file holds, as stb reads it: its format by its first bytes, its
// channels (3 or 4: with alpha) and its pixels.
struct Written {
  std::string format;
  int channels = 0;
  Rgba image;
};

Written Inspect(const std::vector<uint8_t> &bytes) {
  Written w;
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P') w.format = "PNG";
  else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) w.format = "JPEG";
  else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') w.format = "BMP";
  else if (bytes.size() >= 18 && bytes[2] == 10) w.format = "TGA";  // run-length true colour
  int width = 0, height = 0, n = 0;
  unsigned char *p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                           &height, &n, 4);
  if (p != nullptr) {
    w.channels = n;
    w.image.width = width;
    w.image.height = height;
    w.image.px.assign(p, p + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(p);
  }
  return w;
}

// Smooth ramps of colour and alpha: what a JPEG keeps well.
Rgba Gradient(int width, int height) {
  Rgba img;
  img.width = width;
  img.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img.px.insert(img.px.end(), {static_cast<uint8_t>(40 + 150 * x / width),
                                   static_cast<uint8_t>(200 - 120 * y / height),
                                   static_cast<uint8_t>(90 + 60 * (x + y) / (width + height)),
                                   static_cast<uint8_t>(255 - 100 * x / width)});
  return img;
}

// The mean difference of the colour bytes of two pictures of one size.
double MeanDifference(const Rgba &a, const Rgba &b) {
  if (a.px.size() != b.px.size() || a.px.empty()) return 255;
  double total = 0;
  for (size_t i = 0; i < a.px.size(); ++i)
    if (i % 4 != 3) total += std::abs(a.px[i] - b.px[i]);
  return total / static_cast<double>(a.px.size() / 4 * 3);
}

// A JPEG of `expected` (lossy): nearer to it than to `other`, the picture
// before the adjustments.
void ExpectLike(const Rgba &got, const Rgba &expected, const Rgba &other, const std::string &what) {
  const double near = MeanDifference(got, expected);
  EXPECT_LT(near, 6) << what;
  EXPECT_LT(near, MeanDifference(got, other)) << what;
}

// The output's extension names its format, in any case; a picture read
// with alpha is written with it (JPEG has none), one read without it,
// without. The lossless formats hold exactly what the exports made.
TEST(Pxadjust, OutputFormatFollowsTheNameAndAlphaTheInput) {
  Rgba with_alpha = Gradient(24, 16), opaque = Gradient(24, 16);
  for (size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
  WriteImage("alpha_in.png", with_alpha, Format::kPng);
  WriteBytes("opaque_in.bmp", Bmp24(opaque));
  const struct {
    const char *name, *format;
  } outputs[] = {{"out.png", "PNG"}, {"out.PNG", "PNG"}, {"out.jpg", "JPEG"},
                 {"out.jpeg", "JPEG"}, {"out.JPG", "JPEG"}, {"out.bmp", "BMP"},
                 {"out.tga", "TGA"}, {"out.Tga", "TGA"}};
  for (const bool alpha : {true, false}) {
    const Rgba &in = alpha ? with_alpha : opaque;
    const Rgba expected = ApplyDirectly(in, 0, {Tone(10, 20), Vivid(30)});
    for (const auto &o : outputs) {
      const std::string out = std::string(alpha ? "a_" : "o_") + o.name;
      fs::remove(out);
      const pxtest::ProgramResult r = Pxadjust(
          {alpha ? "alpha_in.png" : "opaque_in.bmp", out, "--tone", "10,20", "--vivid", "30"},
          out);
      ASSERT_EQ(r.exit_code, 0) << out << ": " << r.err;
      const Written w = Inspect(ReadBytes(out));
      EXPECT_EQ(w.format, o.format) << out;
      const bool lossless = std::string(o.format) != "JPEG";
      EXPECT_EQ(w.channels, alpha && lossless ? 4 : 3) << out;
      ASSERT_EQ(w.image.width, 24) << out;
      ASSERT_EQ(w.image.height, 16) << out;
      if (lossless) {
        EXPECT_TRUE(w.image == expected) << out;
      } else {
        ExpectLike(w.image, expected, in, out);
      }
    }
  }
  // The chart has no alpha.
  std::remove("chart_rgb.png");
  ASSERT_EQ(Pxadjust({"chart_rgb.png"}, "chart_rgb").exit_code, 0);
  EXPECT_EQ(Inspect(ReadBytes("chart_rgb.png")).channels, 3);
}

// JPEG quality: a higher one keeps more of the picture, in more bytes.
TEST(Pxadjust, JpegQualityOption) {
  std::vector<size_t> sizes;
  std::vector<int> errors;
  for (const char *quality : {"20", "95"}) {
    std::remove("quality.jpg");
    const pxtest::ProgramResult r = Pxadjust({"quality.jpg", "--quality", quality}, "quality");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Written w = Inspect(ReadBytes("quality.jpg"));
    ASSERT_EQ(w.format, "JPEG");
    sizes.push_back(ReadBytes("quality.jpg").size());
    int total = 0;
    for (size_t i = 0; i < w.image.px.size(); ++i)
      total += std::abs(w.image.px[i] - PlainChart().px[i]) > 16;
    errors.push_back(total);
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_GT(errors[0], errors[1]);
}

// Every compression level gives the same pixels, from pictures of one
// band of rows, of several, and of rows longer than a band (a row of
// 400000 pixels is 1.2 MB); level 0 stores, level 9 is the smallest.
TEST(Pxadjust, PngLevelsAndBandsKeepEveryPixel) {
  const Rgba big = Fixture(1000, 700);  // 2.8 MB of RGBA rows: three bands
  WriteImage("bands.png", big, Format::kPng);
  WriteBytes("long_rows.png", BlackPng(400000, 3));
  Rgba black;
  black.width = 400000;
  black.height = 3;
  black.px.assign(static_cast<size_t>(400000) * 3 * 4, 0);
  for (size_t i = 3; i < black.px.size(); i += 4) black.px[i] = 255;
  const struct {
    const char *input;
    const Rgba *before;
  } inputs[] = {{"bands.png", &big}, {"long_rows.png", &black}, {nullptr, &PlainChart()}};
  for (const auto &in : inputs) {
    const Rgba expected = ApplyDirectly(*in.before, 0, {Tone(10, 20)});
    std::vector<size_t> sizes;
    for (const char *level : {"0", "1", "9"}) {
      std::remove("level.png");
      std::vector<std::string> args = {"level.png", "--png-level", level, "--tone", "10,20"};
      if (in.input != nullptr) args.insert(args.begin(), in.input);
      const pxtest::ProgramResult r = Pxadjust(args, "level");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      Rgba got;
      ASSERT_TRUE(Decode("level.png", &got)) << level;
      EXPECT_TRUE(got == expected) << (in.input ? in.input : "chart") << " level " << level;
      sizes.push_back(ReadBytes("level.png").size());
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(sizes[1], sizes[2]);
  }
}

TEST(Pxadjust, OutputNameThatNamesNoFormatIsRefused) {
  for (const char *name : {"out.gif", "out", "out.png.txt", "out.", ".png"}) {
    fs::remove(name);
    const pxtest::ProgramResult r = Pxadjust({name, "--tone", "5"}, "no_format");
    EXPECT_EQ(r.exit_code, 7) << name << ": " << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(std::string("cannot tell the format to write from the name '") +
                            name + "'"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(fs::exists(name)) << name;
  }
}

// "-" reads standard input and writes standard output, as PNG unless
// --format names another.
TEST(Pxadjust, StandardInputAndOutput) {
  const Rgba in = Gradient(24, 16);
  WriteImage("stdin.png", in, Format::kPng);
  const Rgba expected = ApplyDirectly(in, 0, {Tone(10, 20)});
  const struct {
    std::vector<std::string> args;  // "IN": stdin.png as a file
    bool from_stdin;
    const char *format;             // of standard output; nullptr: the file stdout.out
  } cases[] = {
      {{"-", "stdout.png"}, true, nullptr},
      {{"IN", "-"}, false, "PNG"},
      {{"-", "-"}, true, "PNG"},
      {{"IN", "-", "--format", "bmp"}, false, "BMP"},
      {{"-", "-", "--format", "TGA"}, true, "TGA"},
      {{"IN", "-", "--format", "jpg"}, false, "JPEG"},
  };
  for (const auto &c : cases) {
    std::remove("stdout.png");
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(a == "IN" ? "stdin.png" : a);
    args.insert(args.end(), {"--tone", "10,20"});
    pxtest::RunLimits limits;
    if (c.from_stdin) limits.input = "stdin.png";
    const pxtest::ProgramResult r = pxtest::RunProgram("pxadjust", args, "stdio", limits);
    ASSERT_EQ(r.exit_code, 0) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const Written w = Inspect(c.format != nullptr
                                  ? std::vector<uint8_t>(r.out.begin(), r.out.end())
                                  : ReadBytes("stdout.png"));
    EXPECT_EQ(w.format, c.format != nullptr ? c.format : "PNG") << args[0] << " " << args[1];
    if (w.format == "JPEG") {
      ExpectLike(w.image, expected, in, args[0] + " " + args[1]);
    } else {
      EXPECT_TRUE(w.image == expected) << args[0] << " " << args[1];
    }
  }
  // Damaged data on standard input is refused like a damaged file.
  WriteBytes("stdin_text.txt", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  pxtest::RunLimits limits;
  limits.input = "stdin_text.txt";
  const pxtest::ProgramResult r = pxtest::RunProgram("pxadjust", {"-", "-"}, "stdio", limits);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is not a PNG, JPEG, BMP or TGA image"), std::string::npos) << r.err;
}

// --out-dir: each input written into the folder (made if missing) under its
// own name, or with --format's extension; each reported; the exit status is
// that of the first that failed.
TEST(Pxadjust, SeveralInputsIntoAnOutputFolder) {
  const Rgba in = Gradient(24, 16);
  WriteImage("many_a.png", in, Format::kPng);
  WriteImage("many_b.jpg", in, Format::kJpeg);
  WriteBytes("many_c.BMP", Bmp24(in));
  WriteImage("many_d", in, Format::kPng);  // no extension
  WriteBytes("many_broken.png", {'n', 'o'});
  WriteBytes("many_short.tga", TgaClaim(100));
  Rgba b_before, c_before;
  ASSERT_TRUE(Decode("many_b.jpg", &b_before));
  ASSERT_TRUE(Decode("many_c.BMP", &c_before));

  const struct {
    std::vector<std::string> inputs;
    const char *format;                 // --format, or nullptr
    std::vector<std::string> outputs;   // written, in the folder
    int exit_code;
    std::vector<std::string> failures;  // inputs reported as failed
  } runs[] = {
      {{"many_a.png", "many_b.jpg", "many_c.BMP", "many_d"},
       nullptr,
       {"many_a.png", "many_b.jpg", "many_c.BMP", "many_d.png"},
       0,
       {}},
      {{"many_a.png", "many_broken.png", "many_b.jpg", "many_short.tga"},
       "tga",
       {"many_a.tga", "many_b.tga"},
       3,
       {"many_broken.png", "many_short.tga"}},
  };
  for (const auto &run : runs) {
    fs::remove_all("many_out");
    std::vector<std::string> args = {"--out-dir", "many_out/sub", "--tone", "10,20"};
    if (run.format != nullptr) args.insert(args.end(), {"--format", run.format});
    args.insert(args.end(), run.inputs.begin(), run.inputs.end());
    const pxtest::ProgramResult r = Pxadjust(args, "many");
    EXPECT_EQ(r.exit_code, run.exit_code) << r.err;
    std::vector<std::string> written;
    if (fs::is_directory("many_out/sub"))
      for (const auto &entry : fs::directory_iterator("many_out/sub"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected_names = run.outputs;
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(written, expected_names);
    for (const std::string &name : run.outputs) {
      const Written w = Inspect(ReadBytes("many_out/sub/" + name));
      const std::string from = name.substr(0, 6);  // many_a, many_b, ...
      const Rgba &before = from == "many_b" ? b_before : from == "many_c" ? c_before : in;
      const Rgba expected = ApplyDirectly(before, 0, {Tone(10, 20)});
      if (w.format == "JPEG") {
        ExpectLike(w.image, expected, before, name);
      } else {
        EXPECT_TRUE(w.image == expected) << name;
      }
    }
    // One line on standard output per picture written, one on standard
    // error per input that failed and a count of them.
    const std::vector<std::string> out = Lines(r.out), err = Lines(r.err);
    EXPECT_EQ(out.size(), run.outputs.size()) << r.out;
    for (const std::string &input : run.inputs) {
      const bool failed =
          std::find(run.failures.begin(), run.failures.end(), input) != run.failures.end();
      const std::vector<std::string> &lines = failed ? err : out;
      const std::string start = failed ? "pxadjust: " + input + ": " : input + " -> ";
      EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.rfind(start, 0) == 0; }),
                lines.end())
          << input << "\n" << r.out << r.err;
    }
    if (run.failures.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      ASSERT_EQ(err.size(), run.failures.size() + 1) << r.err;
      EXPECT_EQ(err.back(), "pxadjust: " + std::to_string(run.failures.size()) + " of " +
                                std::to_string(run.inputs.size()) + " inputs failed");
    }
  }
}

// Progress goes to standard error only when it is a terminal, or with
// --progress (then a line for each step as it begins); --no-progress and
// a file as standard error show none.
TEST(Pxadjust, ProgressOnlyWhenAskedForOrOnATerminal) {
  WriteImage("progress_in.png", Fixture(13, 7), Format::kPng);
  const std::vector<std::string> base = {"progress_in.png", "progress.png", "--tone", "10,20",
                                         "--blur", "1"};
  for (const char *mode : {"", "--progress", "--no-progress"}) {
    std::vector<std::string> args = base;
    if (*mode != '\0') args.push_back(mode);
    const pxtest::ProgramResult r = Pxadjust(args, "progress");
    ASSERT_EQ(r.exit_code, 0) << mode << ": " << r.err;
    if (std::string(mode) != "--progress") {
      EXPECT_EQ(r.err, "") << mode;
      continue;
    }
    const std::vector<std::string> expected = {
        "pxadjust: reading progress_in.png", "pxadjust: --tone 10,20", "pxadjust: --blur 1",
        "pxadjust: writing progress.png"};
    EXPECT_EQ(Lines(r.err), expected) << r.err;
  }
  // With --out-dir each step names the input's place in the list.
  fs::remove_all("progress_dir");
  const pxtest::ProgramResult r = Pxadjust(
      {"--out-dir", "progress_dir", "--progress", "progress_in.png", "progress_in.png"}, "progress");
  EXPECT_EQ(r.exit_code, 2) << "the same input twice writes one name twice: " << r.err;
  WriteImage("progress_other.png", Fixture(3, 2), Format::kPng);
  const pxtest::ProgramResult two = Pxadjust({"--out-dir", "progress_dir", "--progress",
                                              "--tone", "5", "progress_in.png",
                                              "progress_other.png"},
                                             "progress");
  ASSERT_EQ(two.exit_code, 0) << two.err;
  const std::vector<std::string> lines = Lines(two.err);
  ASSERT_EQ(lines.size(), 6u) << two.err;
  EXPECT_EQ(lines[0], "pxadjust: [1/2] reading progress_in.png");
  EXPECT_EQ(lines[5], "pxadjust: [2/2] writing " +
                          (fs::path("progress_dir") / "progress_other.png").string());
}

// Reading, each adjustment and writing, in order: on standard output, or
// on standard error when the picture goes to standard output.
TEST(Pxadjust, TimePrintsReadingEachAdjustmentAndWritingInOrder) {
  WriteImage("time_in.png", Fixture(13, 7), Format::kPng);
  const char *names[] = {"read time_in.png", "--tone 10,20", "--blur 1", "--tone -5",
                         "write time.png"};
  for (const bool to_stdout : {false, true}) {
    const pxtest::ProgramResult r = Pxadjust(
        {"time_in.png", to_stdout ? "-" : "time.png", "--time", "--tone", "10,20", "--blur", "1",
         "--tone", "-5"},
        "time");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(to_stdout ? r.err : r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out << r.err;
    for (size_t i = 0; i < 5; ++i) {
      const std::string name =
          to_stdout && i == 4 ? std::string("write standard output") : std::string(names[i]);
      EXPECT_EQ(lines[i].rfind(name, 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
    }
    if (to_stdout) {
      EXPECT_EQ(r.out.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0) << "no PNG on standard output";
    }
  }
}

}  // namespace
}  // namespace pxtest
