// What an image file's header claims, checked against what the file can
// hold, before the decoder sees it. stb_image allocates the whole picture
// from the header's size first and fills what the file lacks with zeros
// (BMP, TGA) or sizes its inflate buffer from the header (PNG), so a few
// bytes that claim a large picture would cost gigabytes; a file that cannot
// hold its pixels is refused here instead.
#ifndef PXADJUST_IMAGE_CHECK_H
#define PXADJUST_IMAGE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pxadjust {

enum class HeaderVerdict {
  kHolds,    // the file can hold the pixels its header claims
  kDamaged,  // truncated, or a header the decoder cannot use
  kUnknown,  // not a PNG, JPEG, BMP or TGA file (as stb_image tells them apart)
};

struct HeaderClaim {
  const char *format = "";  // "PNG", "JPEG", "BMP", "TGA"
  int64_t width = 0;        // as claimed; 0 if unknown
  int64_t height = 0;       // rows, whichever way they are stored
  std::string problem;      // for kDamaged: what does not fit, one phrase
};

// The largest number of bytes that inflating one byte of deflate data can
// give (a length-258 copy in 2 bits): a PNG whose filtered rows need more
// than this many times its IDAT bytes cannot be whole.
constexpr int64_t kMaxInflateRatio = 1032;

// Reads the header of a file held in memory, tells the format apart the way
// stb_image does (PNG, BMP, JPEG, then TGA) and checks that the file holds
// what the header claims:
// - BMP and uncompressed TGA: every byte the decoder reads lies in the file
//   (each BMP row padded to 4 bytes, but the last); a BMP with a palette has
//   no pixel whose index lies past it;
// - run-length TGA: the packets cover every pixel within the file;
// - PNG: the chunks lie in the file up to IEND, and the filtered rows the
//   header implies are at most kMaxInflateRatio times the IDAT bytes;
// - JPEG: the segments lie in the file up to EOI, no Huffman table has more
//   than 256 codes (stb_image 2.27 would write past its tables), every
//   Huffman and quantisation table a scan uses is defined before it, there
//   is a scan, and the entropy-coded bytes of the scans give at least one bit for
//   each 8 x 8 block of every component (a scan codes every block in at
//   least one bit).
// Only a damaged file is refused here; one that is merely too large is left
// to the layout limits.
HeaderVerdict CheckImageHeader(const uint8_t *data, size_t size, HeaderClaim *claim);

// Rewrites, in memory, two kinds of file that stb_image 2.27 reads wrongly,
// into files it reads as they are meant; any other file is left alone.
// - A BMP with the 56-byte header keeps its colour masks in the header; stb
//   looks for them after it and refuses the file. It becomes the same
//   picture with a 108-byte header, whose masks stb takes from the header.
// - A palette PNG whose palette has fewer than 256 colours: stb fills only
//   those entries of a table on its stack, so an index past them would put
//   whatever that memory held into the picture (the index is inside the
//   compressed data, so it cannot be checked beforehand). The palette is
//   lengthened to 256 entries of opaque black, which is what such a pixel
//   then gets.
// Called before CheckImageHeader, which then sees what the decoder sees.
void PrepareForDecoder(std::vector<uint8_t> *data);

}  // namespace pxadjust

#endif
