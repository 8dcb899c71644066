/*
 * Times calls in place, collects the results as cells of text and prints them as a Markdown table.
 * main turns the command line into the globals below, passes one Report through the four
 * libraries' benchmarks and prints it last. The options must be parsed before any benchmark runs,
 * because the image list is built once, at its first use, from the size flags. Progress lines go
 * to stderr, so stdout carries just the table.
 */
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#if PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace pxbench {
namespace {

std::string g_filter;
double g_min_seconds = 0.4;  // per measured cell
int g_min_calls = 7;
double g_max_seconds = 5.0;  // a cell of slow calls stops after 3 of them past this
bool g_hd = true, g_photo = true;
bool g_opencv = true;
std::string g_sets;  // empty: every set

double Now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace

// The extra 4096 bytes leave room to move the start up to a page boundary: an address 16 past a
// page skips 4080 bytes. The outer modulo turns a skip of 4096 into 0 when the block is already
// aligned. data_ points into storage_'s heap block, which a vector move hands over intact, so the
// defaulted moves keep it valid.
PageBuffer::PageBuffer(size_t bytes) : storage_(bytes + 4096), size_(bytes) {
  const auto at = reinterpret_cast<uintptr_t>(storage_.data());
  data_ = storage_.data() + ((4096 - at % 4096) % 4096);
}

// work takes its size from pristine, so pristine must stay declared before work in the class.
Image::Image(int32_t w, int32_t h)
    : width(w), height(h), stride(w * 4),
      pristine(static_cast<size_t>(w) * static_cast<size_t>(h) * 4),
      work(pristine.size()) {
  uint32_t seed = 12345;
  for (size_t i = 0; i < pristine.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // The top byte is used because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    pristine.data()[i] = static_cast<uint8_t>(seed >> 24);
  }
  std::memcpy(work.data(), pristine.data(), pristine.size());
}

std::string Image::SizeName() const {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Runs until both the call minimum and the time minimum are met, with two early exits. With the
// defaults, an op of 2 s stops after 3 calls, at about 6 s, and the middle time is returned. The
// elapsed time includes the refreshing copies, though the samples do not. For an even count the
// upper of the two middle times is taken.
double TimeInPlace(Image &image, const std::function<void(uint8_t *)> &op) {
  std::vector<double> times;
  const double start = Now();
  while (static_cast<int>(times.size()) < g_min_calls || Now() - start < g_min_seconds) {
    std::memcpy(image.work.data(), image.pristine.data(), image.bytes());
    const double t0 = Now();
    op(image.work.data());
    times.push_back(Now() - t0);
    if (times.size() >= 2000) break;
    if (times.size() >= 3 && Now() - start > g_max_seconds) break;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double MemcpyFloor(Image &image) {
  PageBuffer dst(image.bytes());
  std::memset(dst.data(), 1, dst.size());
  return TimeInPlace(image, [&](uint8_t *work) {
    std::memcpy(dst.data(), work, image.bytes());
    // Keeps the copy from being optimised away.
    if (dst.data()[dst.size() / 2] == 0x5A && dst.data()[0] == 0xA5) std::puts("");
  });
}

std::vector<Image> &StandardImages() {
  // Runs once; all callers then share these images and their work buffers. Giving both size
  // options leaves the list empty.
  static std::vector<Image> images = [] {
    std::vector<Image> sizes;
    if (g_hd) sizes.emplace_back(1920, 1080);
    if (g_photo) sizes.emplace_back(6000, 4000);
    return sizes;
  }();
  return images;
}

// Finds the row or appends it, measuring the floor once per size name. The reference holds until
// the next row is appended.
Report::Row &Report::RowFor(const std::string &call, const Image &image) {
  const std::string size = image.SizeName();
  for (Row &row : rows_)
    if (row.call == call && row.size == size) return row;
  double floor = 0;
  for (const auto &f : floors_)
    if (f.first == size) floor = f.second;
  if (floor == 0) {
    // Measuring overwrites the image's work buffer, so the object behind the const reference must
    // not itself be const.
    floor = MemcpyFloor(const_cast<Image &>(image));
    floors_.emplace_back(size, floor);
  }
  rows_.push_back(Row{call, size, floor, {}});
  return rows_.back();
}

void Report::Add(const std::string &call, const Image &image, const std::string &column,
                 double seconds) {
  Row &row = RowFor(call, image);
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx (%.2f ms)", seconds / row.floor, seconds * 1e3);
  // Note looks the row up again and finds it, so nothing is appended and `row` stays valid below.
  Note(call, image, column, text);
  std::fprintf(stderr, "  %-44s %-10s %-8s %s\n", call.c_str(), row.size.c_str(),
               column.c_str(), text);
}

void Report::Column(const std::string &column) {
  if (std::find(columns_.begin(), columns_.end(), column) == columns_.end())
    columns_.push_back(column);
}

void Report::Note(const std::string &call, const Image &image, const std::string &column,
                  const std::string &text) {
  Row &row = RowFor(call, image);
  Column(column);
  row.cells.emplace_back(column, text);
}

void Report::Print() const {
  std::printf("\n| call | size | memcpy floor |");
  for (const auto &c : columns_) std::printf(" %s |", c.c_str());
  std::printf("\n|---|---|---|");
  for (size_t i = 0; i < columns_.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const Row &row : rows_) {
    std::printf("| %s | %s | %.2f ms |", row.call.c_str(), row.size.c_str(), row.floor * 1e3);
    for (const auto &c : columns_) {
      std::string text;
      // No early exit: the last cell noted for a column wins, and a column without one prints
      // empty.
      for (const auto &cell : row.cells)
        if (cell.first == c) text = cell.second;
      std::printf(" %s |", text.c_str());
    }
    std::printf("\n");
  }
}

bool WithOpenCv() { return g_opencv; }

bool SetWanted(const std::string &name) {
  if (g_sets.empty()) return true;
  // The added commas make whole names match: "AVX" is not found in ",SSE2,AVX2,".
  return ("," + g_sets + ",").find("," + name + ",") != std::string::npos;
}

bool Selected(const std::string &call) {
  if (g_filter.empty()) return true;
  if (g_filter.back() == '$') {
    const size_t n = g_filter.size() - 1;
    // For "sigma 2$", n is 7, and a call ending in "sigma 200" offers "gma 200", which differs.
    return call.size() >= n && call.compare(call.size() - n, n, g_filter, 0, n) == 0;
  }
  return call.find(g_filter) != std::string::npos;
}

#if PX_BENCH_OPENCV
double TimeOpenCvThroughTable(Image &image, int to_space, int from_space, const cv::Mat &table) {
  cv::setNumThreads(1);
  cv::Mat bgr, other, mapped;
  return TimeInPlace(image, [&](uint8_t *work) {
    // Wraps work without copying; the final conversion has the same size and type, so it writes
    // back into that memory.
    cv::Mat bgra(image.height, image.width, CV_8UC4, work, static_cast<size_t>(image.stride));
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, other, to_space);
    cv::LUT(other, table, mapped);
    cv::cvtColor(mapped, bgr, from_space);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  });
}
#endif

}  // namespace pxbench

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      pxbench::g_min_seconds = 0.05;
      pxbench::g_min_calls = 3;
      pxbench::g_max_seconds = 1.0;
    } else if (std::strcmp(argv[i], "--1080p") == 0) {
      pxbench::g_photo = false;
    } else if (std::strcmp(argv[i], "--24mp") == 0) {
      pxbench::g_hd = false;
    } else if (std::strcmp(argv[i], "--no-opencv") == 0) {
      pxbench::g_opencv = false;
    } else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc) {
      pxbench::g_sets = argv[++i];
    } else {
      pxbench::g_filter = argv[i];
    }
  }
  pxbench::Report report;
  pxbench::BenchPxtone(report);
  pxbench::BenchPxvivid(report);
  pxbench::BenchPxhue(report);
  pxbench::BenchPxfocus(report);
  report.Print();
  return 0;
}
