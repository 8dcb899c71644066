/*
 * Encodes pixels as a PNG whose image data is one zlib stream assembled from separately compressed
 * bands. EncodePng cuts the rows into bands, and workers run EncodeBand on them, each filling its
 * own Band. The calling thread waits for the bands in picture order, joins their checksums and
 * passes the chunks to the sink, so the sink and the progress callback run on that thread alone. A
 * mutex and condition variable guard the done flags, and an atomic counter hands out the bands.
 */
#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace pxadjust {

namespace {

constexpr unsigned kMaxThreads = 8;

// EncodePng sets the row range before the workers start. One worker fills in the rest, and the
// writing thread reads it only after seeing done under the mutex.
struct Band {
  int32_t first = 0, rows = 0;
  std::vector<uint8_t> deflated;  // raw deflate data, ending on a byte boundary
  uLong adler = 1;                // of the band's filtered rows alone
  uLong filtered_bytes = 0;
  bool ok = false;
  bool done = false;
};

inline uint8_t Paeth(int a, int b, int c) {
  // The neighbour nearest to a + b - c wins, ties going to a, then b. With a=100, b=50, c=60 the
  // estimate is 90 and the distances are 10, 40 and 30, so a is chosen.
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Row `row` filtered five ways into `candidates` (five rows of 1 + n bytes,
// each starting with its filter type); returns the one whose bytes, read as
// signed, have the smallest sum of magnitudes. `prior` is the row above, or
// nullptr for the first row (taken as zeros).
const uint8_t *ChooseFilter(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp,
                            uint8_t *candidates) {
  uint8_t *out[5];
  for (size_t f = 0; f < 5; ++f) {
    out[f] = candidates + f * (n + 1);
    out[f][0] = static_cast<uint8_t>(f);
  }
  uint64_t sum[5] = {0, 0, 0, 0, 0};
  // Small negative differences wrap to high bytes, so 251 stands for -5 and counts as 5.
  const auto magnitude = [](uint8_t v) { return v < 128 ? v : 256u - v; };
  for (size_t i = 0; i < n; ++i) {
    const int x = row[i];
    // bpp bytes back is the same channel of the pixel to the left; neighbours outside the picture
    // count as 0.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior != nullptr ? prior[i] : 0;
    const int c = prior != nullptr && i >= bpp ? prior[i - bpp] : 0;
    const uint8_t v[5] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x - a),
                          static_cast<uint8_t>(x - b), static_cast<uint8_t>(x - (a + b) / 2),
                          static_cast<uint8_t>(x - Paeth(a, b, c))};
    for (size_t f = 0; f < 5; ++f) {
      out[f][1 + i] = v[f];
      sum[f] += magnitude(v[f]);
    }
  }
  size_t best = 0;
  // The strict comparison gives a tie to the lower filter number.
  for (size_t f = 1; f < 5; ++f)
    if (sum[f] < sum[best]) best = f;
  return out[best];
}

// Filters and deflates the band's rows; the stream ends with a sync flush
// (a byte boundary, the stream left open) or, for the last band, finishes.
void EncodeBand(const uint8_t *pixels, size_t row_bytes, size_t bpp, int level, bool last,
                Band *band) {
  try {
    z_stream zs{};
    // Negative window bits select raw deflate without zlib header or checksum, so the bands can be
    // laid end to end; EncodePng adds both around the whole.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const size_t filtered_row = row_bytes + 1;
    std::vector<uint8_t> candidates(level == 0 ? filtered_row : 5 * filtered_row);
    const uLong input = static_cast<uLong>(filtered_row * static_cast<size_t>(band->rows));
    band->deflated.resize(deflateBound(&zs, input) + 16);
    zs.next_out = band->deflated.data();
    zs.avail_out = static_cast<uInt>(band->deflated.size());
    bool ok = true;
    const auto feed = [&](const uint8_t *data, size_t size, int flush) {
      zs.next_in = const_cast<Bytef *>(data);
      zs.avail_in = static_cast<uInt>(size);
      for (;;) {
        if (zs.avail_out == 0) {
          const size_t used = band->deflated.size();
          // Resizing may move the buffer, so next_out is set again from the bytes already used. A
          // full buffer of 1000 bytes grows to 1564.
          band->deflated.resize(used + used / 2 + 64);
          zs.next_out = band->deflated.data() + used;
          zs.avail_out = static_cast<uInt>(band->deflated.size() - used);
        }
        const int r = deflate(&zs, flush);
        if (r == Z_STREAM_ERROR) return false;
        // Space left in the output with no input remaining means deflate has nothing more pending.
        // A full buffer may hide pending bytes, so the loop grows it and calls again. Finishing
        // needs Z_STREAM_END instead.
        if (flush == Z_FINISH ? r == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out > 0))
          return true;
      }
    };
    for (int32_t y = band->first; ok && y < band->first + band->rows; ++y) {
      const uint8_t *row = pixels + static_cast<size_t>(y) * row_bytes;
      const uint8_t *filtered;
      if (level == 0) {
        candidates[0] = 0;
        std::copy(row, row + row_bytes, candidates.begin() + 1);
        filtered = candidates.data();
      } else {
        // The row above is read from the original pixels, even across a band's edge, so bands do
        // not depend on each other's order. Just the picture's first row has none.
        filtered = ChooseFilter(row, y > 0 ? row - row_bytes : nullptr, row_bytes, bpp,
                                candidates.data());
      }
      // The zlib checksum covers the data before compression, which includes each row's filter
      // type byte.
      band->adler = adler32(band->adler, filtered, static_cast<uInt>(filtered_row));
      ok = feed(filtered, filtered_row, Z_NO_FLUSH);
    }
    if (ok) ok = feed(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH);
    // avail_out is the unused tail of the buffer; cutting it leaves exactly the bytes deflate
    // produced.
    band->deflated.resize(band->deflated.size() - zs.avail_out);
    band->filtered_bytes = input;
    deflateEnd(&zs);
    band->ok = ok;
  } catch (const std::bad_alloc &) {
    // An exception leaving a worker thread would end the program, so lack of memory is reported
    // through the band.
    band->ok = false;
  }
}

void PutBe32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One chunk made of up to three pieces of data.
bool WriteChunk(const ByteSink &sink, const char *type, const uint8_t *a, size_t na,
                const uint8_t *b = nullptr, size_t nb = 0, const uint8_t *c = nullptr,
                size_t nc = 0) {
  uint8_t head[8];
  // The length counts the data alone, while the CRC below covers the type and the data.
  PutBe32(head, static_cast<uint32_t>(na + nb + nc));
  std::copy(type, type + 4, head + 4);
  uLong crc = crc32(0, head + 4, 4);
  // Empty pieces are skipped because crc32 restarts from its initial value when given a null
  // pointer.
  if (na > 0) crc = crc32(crc, a, static_cast<uInt>(na));
  if (nb > 0) crc = crc32(crc, b, static_cast<uInt>(nb));
  if (nc > 0) crc = crc32(crc, c, static_cast<uInt>(nc));
  uint8_t tail[4];
  PutBe32(tail, static_cast<uint32_t>(crc));
  return sink(head, 8) && (na == 0 || sink(a, na)) && (nb == 0 || sink(b, nb)) &&
         (nc == 0 || sink(c, nc)) && sink(tail, 4);
}

}  // namespace

bool EncodePng(const uint8_t *pixels, int32_t width, int32_t height, int channels, int level,
               const ByteSink &sink, const RowProgress &progress) {
  level = std::min(std::max(level, kMinPngLevel), kMaxPngLevel);
  const size_t bpp = static_cast<size_t>(channels);
  const size_t row_bytes = static_cast<size_t>(width) * bpp;

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t ihdr[13];
  PutBe32(ihdr, static_cast<uint32_t>(width));
  PutBe32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;                              // bits a channel
  ihdr[9] = channels == 4 ? 6 : 2;          // RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;       // deflate, adaptive filters, no interlace
  if (!sink(kSignature, 8) || !WriteChunk(sink, "IHDR", ihdr, 13)) return false;

  // A 1000-pixel RGB row takes 3001 filtered bytes, so 1048576 / 3001 gives 349 rows; a height of
  // 1000 makes bands of 349, 349 and 302. A row longer than a band still gets one row per band.
  const auto rows_per_band = static_cast<int32_t>(
      std::max<size_t>(1, std::min<size_t>(kPngBandBytes / (row_bytes + 1),
                                           static_cast<size_t>(height))));
  std::vector<Band> bands;
  try {
    for (int32_t y = 0; y < height; y += rows_per_band) {
      Band band;
      band.first = y;
      band.rows = std::min(rows_per_band, height - y);
      bands.push_back(std::move(band));
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  const size_t count = bands.size();

  // Workers take the bands in order; this thread writes each as soon as it
  // and those before it are done, and frees its memory.
  std::mutex mutex;
  std::condition_variable band_done;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // fetch_add gives each index to one worker; an index at or past count ends the loop.
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      EncodeBand(pixels, row_bytes, bpp, level, i + 1 == count, &bands[i]);
      std::lock_guard<std::mutex> lock(mutex);
      bands[i].done = true;
      band_done.notify_all();
    }
  };
  // hardware_concurrency may return 0 when the number is unknown.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto thread_count =
      static_cast<unsigned>(std::min<size_t>(std::min(hardware, kMaxThreads), count));
  std::vector<std::thread> threads;
  if (thread_count > 1) {
    try {
      for (unsigned t = 0; t < thread_count; ++t) threads.emplace_back(work);
    } catch (const std::exception &) {
      // Fewer threads than asked for (or none): those started, and this
      // one below if none did, do the work.
    }
  }
  // Without threads every band is compressed here first, so the waits below return at once.
  if (threads.empty()) work();

  bool ok = true;
  uLong adler = 1;
  static const uint8_t kZlibHeader[4][2] = {{0x78, 0x01}, {0x78, 0x5E}, {0x78, 0x9C}, {0x78, 0xDA}};
  const uint8_t *header = kZlibHeader[level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3];
  for (size_t i = 0; ok && i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The condition covers a band finished before the wait began as well as spurious wakeups.
      band_done.wait(lock, [&] { return bands[i].done; });
    }
    Band &band = bands[i];
    ok = band.ok;
    if (ok) {
      // Combining needs the length of the second part but not its bytes, and the bands must be
      // joined in picture order.
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_bytes));
      uint8_t trailer[4];
      PutBe32(trailer, static_cast<uint32_t>(adler));
      const bool last = i + 1 == count;
      // The zlib header goes before the first band's data and the checksum after the last, since a
      // decoder reads the data of all IDAT chunks as one stream.
      ok = WriteChunk(sink, "IDAT", i == 0 ? header : nullptr, i == 0 ? 2 : 0,
                      band.deflated.data(), band.deflated.size(), last ? trailer : nullptr,
                      last ? 4 : 0);
      if (progress) progress(static_cast<int64_t>(band.first) + band.rows);
    }
    // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(band.deflated);
  }
  if (!ok) next.store(count);  // the workers stop after their current band
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread &t : threads) t.join();
  return ok && WriteChunk(sink, "IEND", nullptr, 0);
}

}  // namespace pxadjust
