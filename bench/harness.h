// The benchmark harness: each call is timed in place on a photo-sized buffer
// and set beside a memcpy of the same buffer in the same process (the memory
// floor: one read and one write of every byte) and, where it is built in,
// beside single-thread OpenCV doing the nearest equivalent. The report is a
// table of ratios to the floor, one column per path.
#ifndef PX_BENCH_HARNESS_H
#define PX_BENCH_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "px_isa_suite.h"

#if PX_BENCH_OPENCV
namespace cv {
class Mat;
}
#endif

namespace pxbench {

// width x height BGRA pixels of deterministic noise, rows back to back.
// A block of bytes that starts a page (4096 bytes), whichever heap the
// build has: each heap puts a plain allocation at its own offset from a
// vector boundary (glibc 16 bytes past 32, wine 32 or 64 past a page),
// which moves a row's loads across cache lines and its timing with them.
class PageBuffer {
 public:
  explicit PageBuffer(size_t bytes);
  PageBuffer(PageBuffer &&) = default;
  PageBuffer &operator=(PageBuffer &&) = default;
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;
  uint8_t *data() { return data_; }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

struct Image {
  Image(int32_t width, int32_t height);
  int32_t width, height, stride;
  PageBuffer pristine;  // the input of every timed call
  PageBuffer work;      // refreshed from pristine before each call
  size_t bytes() const { return pristine.size(); }
  std::string SizeName() const;   // "1920x1080"
};

// Seconds per call of op(work): the median over repeated calls, each on a
// buffer freshly copied from the pristine one (the copy is not timed).
double TimeInPlace(Image &image, const std::function<void(uint8_t *)> &op);

// The floor: seconds per memcpy of the whole buffer into a second buffer of
// the same size, timed the same way.
double MemcpyFloor(Image &image);

#if PX_BENCH_OPENCV
// Seconds per call of single-thread OpenCV taking the image through another
// colour space and back into the same buffer: BGRA to BGR, BGR to it
// (`to_space`), its three channels through `table` (1 x 256, CV_8UC3),
// back to BGR (`from_space`) and to BGRA. The intermediate images are
// allocated by the first call and reused (the median leaves that call out).
double TimeOpenCvThroughTable(Image &image, int to_space, int from_space, const cv::Mat &table);
#endif

// The sizes every export is measured on: 1920x1080, whose two buffers fit in
// a large L3 cache (that floor is the cache's), and a 24-megapixel photo,
// 6000x4000, far larger than any cache (that floor is the memory's).
// --1080p or --24mp on the command line keeps one of them.
std::vector<Image> &StandardImages();

// False with --no-opencv on the command line: the px columns only (OpenCV's
// blur at the largest sigmas takes a minute a cell).
bool WithOpenCv();
// False for the sets left out by --sets NAME,NAME (e.g. --sets SSE2,AVX2).
bool SetWanted(const std::string &name);

class Report {
 public:
  // One measured cell: call (e.g. "f_BrightContrast b 20 c 30"), the image,
  // the column (a path such as "AVX2", or "OpenCV") and seconds per call.
  void Add(const std::string &call, const Image &image, const std::string &column,
           double seconds);
  // A column in the table from here on, cells or not (keeps the sets in
  // their order whichever of them run).
  void Column(const std::string &column);
  // A cell of text, e.g. the peak extra heap of a call.
  void Note(const std::string &call, const Image &image, const std::string &column,
            const std::string &text);
  // Prints the table: per row the floor in ms, then each column as
  // "ratio x (ms)".
  void Print() const;

 private:
  struct Row {
    std::string call, size;
    double floor;
    std::vector<std::pair<std::string, std::string>> cells;
  };
  Row &RowFor(const std::string &call, const Image &image);
  std::vector<Row> rows_;
  std::vector<std::string> columns_;
  std::vector<std::pair<std::string, double>> floors_;
};

// The sets of a package (PXTEST_ISA_PACKAGE) this build has and this CPU
// runs, each with its table, for one call on one image. Every other set
// keeps its column, with a cell that says why it did not run ("not built",
// "not on this CPU"); a set whose table is another set's stops the
// benchmark, which would time the wrong rows.
template <typename P>
std::vector<pxtest::RunnableSet<P>> BenchSets(Report &report, const std::string &call,
                                              const Image &image) {
  for (const typename P::Isa isa : P::All()) {
    report.Column(P::IsaName(isa));
    switch (pxtest::StateOf<P>(isa)) {
      case pxtest::IsaState::kNotBuilt:
        report.Note(call, image, P::IsaName(isa), "not built");
        break;
      case pxtest::IsaState::kNotOnThisCpu:
        report.Note(call, image, P::IsaName(isa), "not run (not on this CPU)");
        break;
      case pxtest::IsaState::kRuns:
        break;
    }
  }
  auto sets = pxtest::RunnableSets<P>([](const std::string &fault) {
    std::fprintf(stderr, "px_bench: %s\n", fault.c_str());
    std::exit(1);
  });
  std::vector<pxtest::RunnableSet<P>> wanted;
  for (auto &set : sets)
    if (SetWanted(set.name())) wanted.push_back(set);
  return wanted;
}

// A filter from the command line: a call runs when its name contains it, or,
// for a filter that ends in '$', when its name ends with the rest ("sigma 2$":
// sigma 2, not sigma 200).
bool Selected(const std::string &call);

// Each library's benchmarks add their rows to the report.
void BenchPxtone(Report &report);
void BenchPxvivid(Report &report);
void BenchPxhue(Report &report);
void BenchPxfocus(Report &report);

}  // namespace pxbench

#endif
