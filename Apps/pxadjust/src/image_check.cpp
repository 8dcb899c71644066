#include "image_check.h"

#include <algorithm>
#include <limits>

namespace pxadjust {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Bytes of the file by offset; reads past the end give 0, as stb's do.
class Bytes {
 public:
  Bytes(const uint8_t *data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  int64_t size() const { return size_; }
  uint32_t U8(int64_t at) const {
    return at >= 0 && at < size_ ? data_[static_cast<size_t>(at)] : 0u;
  }
  uint32_t U16le(int64_t at) const { return U8(at) | U8(at + 1) << 8; }
  uint32_t U32le(int64_t at) const { return U16le(at) | U16le(at + 2) << 16; }
  uint32_t U16be(int64_t at) const { return U8(at) << 8 | U8(at + 1); }
  uint32_t U32be(int64_t at) const { return U16be(at) << 16 | U16be(at + 2); }

 private:
  const uint8_t *data_;
  int64_t size_;
};

// a * b for non-negative values, kInt64Max when it does not fit.
int64_t MulSat(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kInt64Max / b ? kInt64Max : a * b;
}

int64_t AddSat(int64_t a, int64_t b) { return a > kInt64Max - b ? kInt64Max : a + b; }

std::string Size(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string Bytes64(int64_t n) {
  return n == kInt64Max ? std::string("more than 2^63") : std::to_string(n);
}

HeaderVerdict Damaged(HeaderClaim *claim, std::string problem) {
  claim->problem = std::move(problem);
  return HeaderVerdict::kDamaged;
}

HeaderVerdict TruncatedHeader(HeaderClaim *claim, int64_t header, int64_t size) {
  return Damaged(claim, "the file ends inside its header (" + std::to_string(header) +
                            " bytes needed, " + std::to_string(size) + " there)");
}

// ---------------------------------------------------------------------------
// BMP, as stb_image reads it: the headers of 12, 40, 56, 108 or 124 bytes,
// uncompressed or with bit fields; rows padded to 4 bytes from `offset`.

HeaderVerdict CheckBmp(const Bytes &f, HeaderClaim *claim) {
  claim->format = "BMP";
  if (f.size() < 18) return TruncatedHeader(claim, 18, f.size());
  const auto offset = static_cast<int32_t>(f.U32le(10));
  const uint32_t hsz = f.U32le(14);
  if (hsz != 12 && hsz != 40 && hsz != 56 && hsz != 108 && hsz != 124)
    return Damaged(claim, "a header of unknown kind (" + std::to_string(hsz) + " bytes)");
  const bool os2 = hsz == 12;
  const int64_t width = os2 ? int64_t{f.U16le(18)} : int64_t{static_cast<int32_t>(f.U32le(18))};
  const int64_t height_field =
      os2 ? int64_t{f.U16le(20)} : int64_t{static_cast<int32_t>(f.U32le(22))};
  const uint32_t planes = f.U16le(os2 ? 22 : 26);
  const uint32_t bpp = f.U16le(os2 ? 24 : 28);
  const uint32_t compress = os2 ? 0 : f.U32le(30);
  // Bit fields after a 40- or 56-byte header hold three masks.
  const bool masks = (hsz == 40 || hsz == 56) && compress == 3 && (bpp == 16 || bpp == 32);
  const int64_t header = 14 + static_cast<int64_t>(hsz) + (masks ? 12 : 0);
  if (f.size() < header) return TruncatedHeader(claim, header, f.size());
  claim->width = width;
  claim->height = height_field < 0 ? -height_field : height_field;
  const int64_t height = claim->height;

  if (width < 0) return Damaged(claim, "a damaged header (width " + std::to_string(width) + ")");
  if (offset < 0)
    return Damaged(claim, "a damaged header (pixel data offset " + std::to_string(offset) + ")");
  if (planes != 1)
    return Damaged(claim, "a damaged header (" + std::to_string(planes) + " planes)");
  if (compress == 1 || compress == 2)
    return Damaged(claim, "run-length compression, which is not supported");
  if (compress > 3 || (compress == 3 && bpp != 16 && bpp != 32))
    return Damaged(claim, "compression of kind " + std::to_string(compress) + " at " +
                              std::to_string(bpp) + " bits, which is not supported");
  int64_t palette = 0;  // colours in the palette, for fewer than 16 bits a pixel
  int64_t row = 0;      // bytes of pixels a row, before padding
  switch (bpp) {
    case 1: row = (width + 7) / 8; break;
    case 4: row = (width + 1) / 2; break;
    case 8: row = width; break;
    case 16: row = 2 * width; break;
    case 24: row = 3 * width; break;
    case 32: row = 4 * width; break;
    default: return Damaged(claim, std::to_string(bpp) + " bits a pixel, which is not supported");
  }
  if (bpp < 16) {
    // The palette fills the bytes between the header and the pixels.
    const int64_t entry = os2 ? 3 : 4;
    // (as stb_image counts them: for the 12-byte header it leaves 12 more
    // bytes out)
    const int64_t entries = (static_cast<int64_t>(offset) - (os2 ? 38 : header)) / entry;
    if (entries < 1 || entries > 256)
      return Damaged(claim, "a palette of " + std::to_string(std::max<int64_t>(entries, 0)) +
                                " colours (pixel data offset " + std::to_string(offset) + ")");
    palette = entries;
  } else if (offset != header) {
    return Damaged(claim, "pixel data at byte " + std::to_string(offset) + " instead of " +
                              std::to_string(header) + ", after the header");
  }
  if (width == 0 || height == 0) return HeaderVerdict::kHolds;  // no pixels: the layout says so
  // The last row needs no padding after it.
  const int64_t padded = (row + 3) / 4 * 4;
  const int64_t room = f.size() - offset - row;
  if (room < 0 || (height - 1) > room / padded) {
    const int64_t rows = f.size() - offset < row ? 0 : (f.size() - offset - row) / padded + 1;
    return Damaged(claim, Size(width, height) + " of " + std::to_string(bpp) +
                              (bpp == 1 ? " bit" : " bits") + " need " + std::to_string(padded) +
                              " bytes a row from byte " + std::to_string(offset) +
                              ", but the file of " + std::to_string(f.size()) + " bytes holds " +
                              std::to_string(rows) + " of the " + std::to_string(height) + " rows");
  }
  // stb_image looks each index up in a palette of 256 entries on its stack
  // of which only the file's are filled: an index past them would put
  // whatever that memory held into the picture.
  if (palette > 0 && palette < (int64_t{1} << bpp)) {
    for (int64_t y = 0; y < height; ++y) {
      const int64_t start = offset + y * padded;
      for (int64_t x = 0; x < width; ++x) {
        uint32_t index = 0;
        if (bpp == 8) index = f.U8(start + x);
        else if (bpp == 4) index = f.U8(start + x / 2) >> (x % 2 == 0 ? 4 : 0) & 15u;
        else index = f.U8(start + x / 8) >> (7 - x % 8) & 1u;
        if (index >= palette)
          return Damaged(claim, "a pixel of colour " + std::to_string(index) + " (row " +
                                    std::to_string(y) + " as stored, column " + std::to_string(x) +
                                    ") where its palette has " + std::to_string(palette) +
                                    (palette == 1 ? " colour" : " colours"));
      }
    }
  }
  return HeaderVerdict::kHolds;
}

// ---------------------------------------------------------------------------
// TGA, as stb_image reads it (its test of the header decides that a file is
// a TGA at all, since the format has no signature).

bool LooksLikeTga(const Bytes &f) {
  const uint32_t colormap = f.U8(1), type = f.U8(2), bpp = f.U8(16);
  if (colormap > 1) return false;
  if (colormap == 1) {
    if (type != 1 && type != 9) return false;
    const uint32_t entry = f.U8(7);
    if (entry != 8 && entry != 15 && entry != 16 && entry != 24 && entry != 32) return false;
  } else if (type != 2 && type != 3 && type != 10 && type != 11) {
    return false;
  }
  if (f.U16le(12) < 1 || f.U16le(14) < 1) return false;
  if (colormap == 1 && bpp != 8 && bpp != 16) return false;
  return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

HeaderVerdict CheckTga(const Bytes &f, HeaderClaim *claim) {
  claim->format = "TGA";
  claim->width = f.U16le(12);
  claim->height = f.U16le(14);
  if (f.size() < 18) return TruncatedHeader(claim, 18, f.size());
  const bool indexed = f.U8(1) == 1;
  const uint32_t type = f.U8(2);
  const bool rle = type >= 8;
  const int64_t palette_skip = f.U16le(3), palette_length = f.U16le(5);
  const uint32_t entry_bits = f.U8(7), bpp = f.U8(16);
  // Bytes read for one pixel (or one palette entry): 15- and 16-bit colour
  // is read as 2 bytes, an index as 1 or 2.
  const auto read_size = [](uint32_t bits) -> int64_t { return bits == 15 ? 2 : bits / 8; };
  const int64_t pixel_bytes = indexed ? (bpp == 8 ? 1 : 2) : read_size(bpp);
  int64_t at = 18 + static_cast<int64_t>(f.U8(0));  // after the image ID
  if (indexed) {
    if (palette_length == 0) return Damaged(claim, "a colour map without entries");
    at += palette_skip + palette_length * read_size(entry_bits);
  }
  if (at > f.size())
    return Damaged(claim, "the file ends inside its image ID or colour map (" + std::to_string(at) +
                              " bytes needed, " + std::to_string(f.size()) + " there)");
  const int64_t pixels = claim->width * claim->height;
  if (!rle) {
    const int64_t need = at + pixels * pixel_bytes;
    if (need > f.size())
      return Damaged(claim,
                     Size(claim->width, claim->height) + " of " + std::to_string(pixel_bytes) +
                         (pixel_bytes == 1 ? " byte" : " bytes") + " need " + std::to_string(need) +
                         " bytes, the file has " + std::to_string(f.size()));
    return HeaderVerdict::kHolds;
  }
  // Run-length packets: a count byte, then one pixel repeated or that many
  // pixels. At most one packet per two bytes, so this walk is short.
  int64_t left = pixels;
  while (left > 0) {
    if (at >= f.size()) break;
    const uint32_t command = f.U8(at++);
    const int64_t count = std::min<int64_t>(1 + (command & 127), left);
    at += (command & 128) != 0 ? pixel_bytes : count * pixel_bytes;
    if (at > f.size()) break;
    left -= count;
  }
  if (left > 0)
    return Damaged(claim, "its run-length packets end after " + std::to_string(pixels - left) +
                              " of " + Size(claim->width, claim->height) + " (file of " +
                              std::to_string(f.size()) + " bytes)");
  return HeaderVerdict::kHolds;
}

// ---------------------------------------------------------------------------
// PNG: chunks up to IEND, and the size of the filtered rows against the
// compressed bytes.

uint32_t Tag(const char *t) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}

// Bytes of filtered rows (a filter byte and the packed pixels of each row,
// of each Adam7 pass when interlaced), saturating.
int64_t PngFilteredBytes(int64_t width, int64_t height, int64_t bits, bool interlaced) {
  const auto rows = [bits](int64_t w, int64_t h) {
    if (w == 0 || h == 0) return int64_t{0};
    return MulSat(h, 1 + (w * bits + 7) / 8);  // w < 2^32, bits <= 64
  };
  if (!interlaced) return rows(width, height);
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  int64_t total = 0;
  for (const auto &p : kPass) {
    const int64_t w = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
    const int64_t h = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
    total = AddSat(total, rows(w, h));
  }
  return total;
}

HeaderVerdict CheckPng(const Bytes &f, HeaderClaim *claim) {
  claim->format = "PNG";
  int64_t at = 8;
  bool have_header = false, interlaced = false;
  int64_t bits = 0, idat = 0;
  for (;;) {
    if (at + 12 > f.size())
      return have_header ? Damaged(claim, "the file ends after " + std::to_string(at) +
                                              " bytes, before the IEND chunk")
                         : TruncatedHeader(claim, 33, f.size());
    const int64_t length = f.U32be(at);
    const uint32_t type = f.U32be(at + 4);
    if (!have_header && type != Tag("CgBI") && (type != Tag("IHDR") || length != 13))
      return Damaged(claim, "no IHDR chunk at the start");
    if (length > 0x7FFFFFFF)
      return Damaged(claim, "a chunk of " + std::to_string(length) + " bytes");
    if (at + 12 + length > f.size())
      return have_header
                 ? Damaged(claim, "a chunk of " + std::to_string(length) + " bytes at byte " +
                                      std::to_string(at) + " that runs past the end of the file (" +
                                      std::to_string(f.size()) + " bytes)")
                 : TruncatedHeader(claim, at + 12 + length, f.size());
    if (!have_header && type != Tag("CgBI")) {
      claim->width = f.U32be(at + 8);
      claim->height = f.U32be(at + 12);
      const uint32_t depth = f.U8(at + 16), colour = f.U8(at + 17);
      const bool depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      const bool colour_ok = colour <= 6 && (colour == 3 ? depth != 16 : (colour & 1) == 0);
      if (!depth_ok || !colour_ok || f.U8(at + 18) != 0 || f.U8(at + 19) != 0 || f.U8(at + 20) > 1)
        return Damaged(claim, "an IHDR chunk the decoder cannot use (bit depth " +
                                  std::to_string(depth) + ", colour type " +
                                  std::to_string(colour) + ")");
      const int64_t channels =
          colour == 3 ? 1 : ((colour & 2) != 0 ? 3 : 1) + ((colour & 4) != 0 ? 1 : 0);
      bits = channels * depth;
      interlaced = f.U8(at + 20) == 1;
      have_header = true;
    } else if (type == Tag("IDAT")) {
      idat += length;
    } else if (type == Tag("IEND")) {
      break;
    }
    at += 12 + length;
  }
  const int64_t filtered = PngFilteredBytes(claim->width, claim->height, bits, interlaced);
  if (filtered > MulSat(idat, kMaxInflateRatio))
    return Damaged(claim, Size(claim->width, claim->height) + " need " + Bytes64(filtered) +
                              " bytes of filtered rows, more than its " + std::to_string(idat) +
                              " bytes of image data can inflate to (at most " +
                              std::to_string(kMaxInflateRatio) + " each)");
  return HeaderVerdict::kHolds;
}

// ---------------------------------------------------------------------------
// JPEG: the segments up to EOI; the entropy-coded bytes of the scans against
// the 8 x 8 blocks of the frame.

HeaderVerdict CheckJpeg(const Bytes &f, HeaderClaim *claim) {
  claim->format = "JPEG";
  int64_t at = 0;
  while (f.U8(at) == 0xFF) ++at;  // fill bytes, then SOI
  ++at;
  bool frame = false, progressive = false;
  int64_t blocks = 0, scans = 0, entropy = 0;
  // The tables defined so far (Huffman DC, Huffman AC, quantisation, by
  // number) and the frame's components (identifier, quantisation table).
  // stb_image keeps its tables in memory it does not clear: a scan that
  // uses one the file never defined decodes with whatever that memory held.
  bool huffman[2][4] = {}, quant[4] = {};
  int64_t components = 0;
  uint32_t component_id[4] = {}, component_quant[4] = {};
  for (;;) {
    // The next marker: before the frame header stb skips stray bytes.
    while (at < f.size() && f.U8(at) != 0xFF && !frame) ++at;
    if (at >= f.size()) break;
    if (f.U8(at) != 0xFF)
      return Damaged(claim, "a stray byte at " + std::to_string(at) + " where a marker belongs");
    while (f.U8(at) == 0xFF && at < f.size()) ++at;
    if (at >= f.size()) break;
    const uint32_t marker = f.U8(at++);
    if (marker == 0xD9) {
      if (!frame) return Damaged(claim, "no frame header before the end marker");
      if (scans == 0) return Damaged(claim, "no scan: the file holds no pixels");
      if (blocks > MulSat(entropy, 8))
        return Damaged(claim, Size(claim->width, claim->height) + " in " + std::to_string(blocks) +
                                  " blocks of 8 x 8 need at least " +
                                  std::to_string((blocks + 7) / 8) +
                                  " bytes of scan data, it has " + std::to_string(entropy));
      return HeaderVerdict::kHolds;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (at + 2 > f.size()) break;
    const int64_t length = f.U16be(at);
    if (length < 2) return Damaged(claim, "a segment of length " + std::to_string(length));
    if (at + length > f.size())
      return Damaged(claim, "a segment of " + std::to_string(length) + " bytes at byte " +
                                std::to_string(at - 2) + " that runs past the end of the file (" +
                                std::to_string(f.size()) + " bytes)" +
                                (frame ? "" : ", before the frame header"));
    if (marker == 0xC4) {
      // Huffman tables: a class and number byte, 16 counts of codes by
      // length, then the symbols. stb_image writes a table's code lengths
      // and symbols into arrays of 256 entries without testing the sum of
      // the counts, so a larger one would run past them.
      for (int64_t t = at + 2; t < at + length;) {
        const uint32_t id = f.U8(t);
        if ((id >> 4) > 1 || (id & 15) > 3)
          return Damaged(claim, "a Huffman table of class " + std::to_string(id >> 4) +
                                    " and number " + std::to_string(id & 15));
        int64_t codes = 0;
        for (int64_t i = 1; i <= 16; ++i) codes += f.U8(t + i);
        if (codes > 256)
          return Damaged(claim,
                         "a Huffman table of " + std::to_string(codes) + " codes (at most 256)");
        huffman[id >> 4][id & 15] = true;
        t += 17 + codes;
      }
    }
    if (marker == 0xDB) {
      // Quantisation tables: a precision and number byte, then 64 values
      // of 8 or 16 bits.
      for (int64_t t = at + 2; t < at + length;) {
        const uint32_t id = f.U8(t);
        if ((id >> 4) > 1 || (id & 15) > 3)
          return Damaged(claim, "a quantisation table of precision " + std::to_string(id >> 4) +
                                    " and number " + std::to_string(id & 15));
        quant[id & 15] = true;
        t += 1 + ((id >> 4) != 0 ? 128 : 64);
      }
    }
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (marker > 0xC2)
        return Damaged(claim, "a kind of JPEG (frame marker " + std::to_string(marker) +
                                  ") that is not supported");
      if (frame) return Damaged(claim, "a second frame header");
      if (length < 8)
        return Damaged(claim, "a frame header of " + std::to_string(length) + " bytes");
      claim->height = f.U16be(at + 3);
      claim->width = f.U16be(at + 5);
      components = f.U8(at + 7);
      if (f.U8(at + 2) != 8 || (components != 1 && components != 3 && components != 4) ||
          length < 8 + 3 * components)
        return Damaged(claim, "a frame header the decoder cannot use");
      int64_t hmax = 1, vmax = 1;
      for (int64_t c = 0; c < components; ++c) {
        const int64_t h = f.U8(at + 9 + 3 * c) >> 4, v = f.U8(at + 9 + 3 * c) & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
          return Damaged(claim, "a frame header with sampling factors out of range");
        hmax = std::max(hmax, h);
        vmax = std::max(vmax, v);
        component_id[c] = f.U8(at + 8 + 3 * c);
        component_quant[c] = f.U8(at + 10 + 3 * c);
      }
      for (int64_t c = 0; c < components; ++c) {
        const int64_t h = f.U8(at + 9 + 3 * c) >> 4, v = f.U8(at + 9 + 3 * c) & 15;
        const int64_t w = (claim->width * h + hmax - 1) / hmax,
                      hh = (claim->height * v + vmax - 1) / vmax;
        blocks += ((w + 7) / 8) * ((hh + 7) / 8);
      }
      frame = true;
      progressive = marker == 0xC2;
    }
    if (marker == 0xDA) {
      if (!frame) return Damaged(claim, "a scan before the frame header");
      // Each component of the scan: its quantisation table, and the
      // Huffman tables the scan decodes it with (a progressive scan of DC
      // refinement bits uses none, one of AC coefficients only the AC one).
      const int64_t count = f.U8(at + 2);
      const uint32_t spectral_start = f.U8(at + 3 + 2 * count);
      const uint32_t approximation = f.U8(at + 5 + 2 * count) >> 4;
      const bool uses_dc = !progressive || (spectral_start == 0 && approximation == 0);
      const bool uses_ac = !progressive || spectral_start != 0;
      for (int64_t i = 0; i < count && 4 + 2 * i < length; ++i) {
        const uint32_t id = f.U8(at + 3 + 2 * i), tables = f.U8(at + 4 + 2 * i);
        int64_t c = 0;
        while (c < components && component_id[c] != id) ++c;
        if (c == components) continue;  // the decoder refuses it
        const auto missing = [&](const char *what, uint32_t number) {
          return Damaged(claim, "scan " + std::to_string(scans + 1) + " uses " + what + " " +
                                    std::to_string(number) + " for component " +
                                    std::to_string(id) + ", which the file has not defined");
        };
        if (component_quant[c] < 4 && !quant[component_quant[c]])
          return missing("quantisation table", component_quant[c]);
        if (uses_dc && (tables >> 4) < 4 && !huffman[0][tables >> 4])
          return missing("Huffman DC table", tables >> 4);
        if (uses_ac && (tables & 15) < 4 && !huffman[1][tables & 15])
          return missing("Huffman AC table", tables & 15);
      }
    }
    at += length;
    if (marker == 0xDA) {
      ++scans;
      // Entropy-coded bytes up to the next marker (a 0xFF followed by
      // anything but a stuffed 0 or a restart marker).
      const int64_t start = at;
      while (at < f.size()) {
        if (f.U8(at) == 0xFF) {
          const uint32_t next = f.U8(at + 1);
          if (next != 0 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
        }
        ++at;
      }
      entropy += at - start;
    }
  }
  return Damaged(claim, "the file ends after " + std::to_string(f.size()) + " bytes, before " +
                            (frame ? "the end marker" : "the frame header"));
}

void PutLe32(std::vector<uint8_t> *f, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) (*f)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBe32(std::vector<uint8_t> *f, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) (*f)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The 56-byte BMP header as a 108-byte one: the first 56 bytes (with the
// red, green, blue and alpha masks at 40 to 55) are laid out alike in both;
// the colour space that follows stays zero. A file that repeats the three
// masks after its header, as one with a 40-byte header keeps them, loses
// that copy (it is used when the header's own masks are all zero).
void BmpV3AsV4(std::vector<uint8_t> *f) {
  const Bytes b(f->data(), f->size());
  if (b.size() < 70 || b.U32le(14) != 56) return;
  const uint32_t offset = b.U32le(10), compress = b.U32le(30), bpp = b.U16le(28);
  if (offset < 70 || offset > b.size()) return;
  size_t tail = 70;
  std::vector<uint8_t> header(f->begin() + 14, f->begin() + 70);
  if (compress == 3 && (bpp == 16 || bpp == 32) && offset == 82) {
    if (b.U32le(54) == 0 && b.U32le(58) == 0 && b.U32le(62) == 0)
      std::copy(f->begin() + 70, f->begin() + 82, header.begin() + 40);
    tail = 82;
  }
  header.resize(108, 0);
  header[0] = 108;
  std::vector<uint8_t> out(f->begin(), f->begin() + 14);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), f->begin() + static_cast<std::ptrdiff_t>(tail), f->end());
  const int64_t moved = 14 + 108 - static_cast<int64_t>(tail);
  PutLe32(&out, 10, static_cast<uint32_t>(offset + moved));
  PutLe32(&out, 2, static_cast<uint32_t>(out.size()));
  *f = std::move(out);
}

// The PLTE chunk of a palette PNG lengthened to 256 entries. Only the
// length changes (stb_image does not check chunk CRCs; the CRC is
// recomputed all the same). A tRNS longer than the file's palette is
// refused by stb as it was, so the palette is then left alone.
void PngPaletteOf256(std::vector<uint8_t> *f) {
  const Bytes b(f->data(), f->size());
  if (b.size() < 33 || b.U32be(12) != Tag("IHDR") || b.U8(25) != 3) return;
  int64_t plte = -1, entries = 0;
  for (int64_t at = 8; at + 12 <= b.size();) {
    const int64_t length = b.U32be(at);
    const uint32_t type = b.U32be(at + 4);
    if (length > 0x7FFFFFFF || at + 12 + length > b.size()) return;
    if (type == Tag("PLTE")) {
      if (length % 3 != 0 || length == 0 || length >= 768) return;
      plte = at;
      entries = length / 3;
    } else if (type == Tag("tRNS")) {
      if (plte < 0 || length > entries) return;
    } else if (type == Tag("IDAT") || type == Tag("IEND")) {
      break;
    }
    at += 12 + length;
  }
  if (plte < 0) return;
  const auto end = static_cast<std::ptrdiff_t>(plte + 8 + 3 * entries);
  f->insert(f->begin() + end, static_cast<size_t>(768 - 3 * entries), uint8_t{0});
  const auto start = static_cast<size_t>(plte);
  PutBe32(f, start, 768);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = start + 4; i < start + 8 + 768; ++i) {
    crc ^= (*f)[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  PutBe32(f, start + 8 + 768, ~crc);
}

}  // namespace

void PrepareForDecoder(std::vector<uint8_t> *data) {
  if (data->size() >= 2 && (*data)[0] == 'B' && (*data)[1] == 'M') BmpV3AsV4(data);
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data->size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, data->data()))
    PngPaletteOf256(data);
}

HeaderVerdict CheckImageHeader(const uint8_t *data, size_t size, HeaderClaim *claim) {
  const Bytes f(data, size);
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::equal(kPngSignature, kPngSignature + 8, data)) return CheckPng(f, claim);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return CheckBmp(f, claim);
  int64_t at = 0;
  while (f.U8(at) == 0xFF) ++at;
  if (at > 0 && f.U8(at) == 0xD8) return CheckJpeg(f, claim);
  if (size > 0 && LooksLikeTga(f)) return CheckTga(f, claim);
  return HeaderVerdict::kUnknown;
}

}  // namespace pxadjust
