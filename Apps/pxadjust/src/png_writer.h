// pxadjust's PNG encoder: 8-bit RGB or RGBA rows, filtered row by row and
// deflated with zlib in bands compressed on several threads at once.
#ifndef PXADJUST_PNG_WRITER_H
#define PXADJUST_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pxadjust {

// Receives the encoded bytes in order; returns false to stop the encoder.
using ByteSink = std::function<bool(const uint8_t *data, size_t size)>;

// Called now and then with the number of rows encoded so far.
using RowProgress = std::function<void(int64_t rows_done)>;

constexpr int kMinPngLevel = 0;
constexpr int kMaxPngLevel = 9;
// zlib's fastest level that still searches for matches: on photographs
// within a few percent of the default level's size, several times faster.
constexpr int kDefaultPngLevel = 1;

// Rows of filtered data compressed as one piece: the picture is cut into
// bands of about this many bytes whatever the number of threads, so the
// file is the same on every machine. Each band's deflate stream starts
// without the previous band's history (a loss of a few bytes a band).
constexpr size_t kPngBandBytes = size_t{1} << 20;

// Encodes width x height pixels of `channels` (3: RGB, 4: RGBA) bytes, row
// y at pixels + y * width * channels, at zlib level `level` (0: stored,
// no filtering; 1 to 9: each row takes the filter whose bytes have the
// smallest sum of magnitudes). Returns false if the sink refused bytes or
// memory ran out.
bool EncodePng(const uint8_t *pixels, int32_t width, int32_t height, int channels, int level,
               const ByteSink &sink, const RowProgress &progress);

}  // namespace pxadjust

#endif
