// Benchmarks of pxfocus's exports, per path, beside single-thread OpenCV,
// with the peak extra heap of a call (measured by the tests' counting
// allocator, which the core takes its blocks from in this program).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "focus.h"
#include "focus_rows.h"
#include "harness.h"

#if defined(PX_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace pxbench {
namespace {

PXTEST_ISA_PACKAGE(FocusSets, pxfocus);

std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The peak extra heap of one untimed call, in height x stride blocks.
std::string PeakHeap(Image &image, const std::function<void(uint8_t *)> &op) {
  std::memcpy(image.work.data(), image.pristine.data(), image.bytes());
  pxtest::ResetAllocations(0);
  op(image.work.data());
  const auto peak = static_cast<double>(pxtest::PeakBytes());
  return Format("%.4f blocks", peak / static_cast<double>(image.bytes())) +
         Format(" (%.0f KiB)", peak / 1024.0);
}

// Every path this CPU has, each with the default choice of kernel and store;
// AVX-512 with the VNNI taps where the CPU has VNNI, as the exports take it.
template <typename Call>
void EachPath(Report &report, Image &image, const std::string &call, Call run) {
  std::string heap;
  for (const auto &set : BenchSets<FocusSets>(report, call, image)) {
    const bool vnni = set.isa == pxfocus::Isa::kAVX512 && pxfocus::CpuSupportsAvx512Vnni();
    const pxfocus::FocusRows &rows = vnni ? pxfocus::RowsFor(set.isa, true) : *set.rows;
    const auto op = [&](uint8_t *work) { run(work, rows); };
    report.Add(call, image, set.name(), TimeInPlace(image, op));
    heap = PeakHeap(image, op);
  }
  report.Note(call, image, "px peak extra heap", heap);
}

void BenchBlur(Report &report, Image &image, float sigma) {
  const std::string call = Format("f_FastGaussFilter sigma %g", sigma);
  if (!Selected(call)) return;
  EachPath(report, image, call, [&](uint8_t *work, const pxfocus::FocusRows &rows) {
    pxfocus::GaussBlur(work, image.width, image.height, image.stride, sigma, rows);
  });
#if defined(PX_BENCH_OPENCV)
  // OpenCV's kernel of 2 sigma + 1 taps takes minutes past a few thousand.
  if (sigma > 1000.0f || !WithOpenCv()) return;
  const int size = 2 * static_cast<int>(sigma) + 1;
  report.Add(call, image, "OpenCV", TimeInPlace(image, [&](uint8_t *work) {
               cv::Mat m(image.height, image.width, CV_8UC4, work,
                         static_cast<size_t>(image.stride));
               cv::GaussianBlur(m, m, cv::Size(size, size), sigma, sigma,
                                cv::BORDER_REFLECT_101);
             }));
#endif
}

void BenchUsm(Report &report, Image &image, int32_t radius, int32_t threshold = 10) {
  const int32_t amount = 150;
  const std::string call = "f_USM radius " + std::to_string(radius) + " amount " +
                           std::to_string(amount) + " threshold " + std::to_string(threshold);
  if (!Selected(call)) return;
  EachPath(report, image, call, [&](uint8_t *work, const pxfocus::FocusRows &rows) {
    pxfocus::Usm(work, image.width, image.height, image.stride, radius, amount, threshold,
                 rows);
  });
#if defined(PX_BENCH_OPENCV)
  // The usual unsharp mask: blur, a mask of the places whose difference
  // reaches the threshold, the sharpened mix kept there.
  if (!WithOpenCv()) return;
  const int size = 2 * radius + 1;
  const double a = amount / 100.0;
  report.Add(call, image, "OpenCV", TimeInPlace(image, [&](uint8_t *work) {
               cv::Mat m(image.height, image.width, CV_8UC4, work,
                         static_cast<size_t>(image.stride));
               cv::Mat blurred, difference, low, sharpened;
               cv::GaussianBlur(m, blurred, cv::Size(size, size), radius, radius,
                                cv::BORDER_REFLECT_101);
               cv::absdiff(m, blurred, difference);
               cv::compare(difference, cv::Scalar::all(threshold), low, cv::CMP_LT);
               cv::addWeighted(m, 1.0 + a, blurred, -a, 0.0, sharpened);
               m.copyTo(sharpened, low);
               sharpened.copyTo(m);
             }));
#endif
}

// The last step of f_USM alone: every row of the image mixed with a blurred
// copy and a mask of every weight, the stores into the caller's rows that
// leave byte 3 alone.
void BenchUsmMix(Report &report, Image &image) {
  const std::string call = "f_USM mix rows q 192";
  if (!Selected(call)) return;
  const auto lanes = static_cast<size_t>(image.width) * 4;
  std::vector<uint8_t> blurred(image.bytes()), mask(lanes);
  for (size_t i = 0; i < blurred.size(); ++i) blurred[i] = static_cast<uint8_t>(i * 7 + i / 5);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i % 129);
  for (const auto &set : BenchSets<FocusSets>(report, call, image)) {
    const pxfocus::FocusRows &rows = *set.rows;
    report.Add(call, image, set.name(), TimeInPlace(image, [&](uint8_t *work) {
                 for (int32_t y = 0; y < image.height; ++y) {
                   const size_t at = static_cast<size_t>(y) * static_cast<size_t>(image.stride);
                   rows.mix(work + at, blurred.data() + at, mask.data(), 192,
                            static_cast<size_t>(image.width));
                 }
               }));
  }
}

}  // namespace

void BenchPxfocus(Report &report) {
#if defined(PX_BENCH_OPENCV)
  cv::setNumThreads(1);
#endif
  for (Image &image : StandardImages()) {
    for (float sigma : {1.0f, 2.0f, 5.0f, 10.0f, 50.0f, 200.0f, 1000.0f})
      BenchBlur(report, image, sigma);
    // From a sigma of about 19 000 the sums outgrow 32 bits (the 64-bit
    // kernels); at 1080p only, as a 24 MP call takes seconds.
    if (image.width * image.height <= 1920 * 1080) BenchBlur(report, image, 20000.0f);
    for (int32_t radius : {1, 2, 5, 10}) BenchUsm(report, image, radius);
    // Threshold 0: no mask blur, so the mix is a larger part of the call.
    BenchUsm(report, image, 2, 0);
    BenchUsmMix(report, image);
  }
  // Any sigma in bounded time and memory: one pixel at the largest sigmas.
  static Image pixel(1, 1);
  for (float sigma : {1000.0f, 2e9f}) {
    const std::string call = Format("f_FastGaussFilter sigma %g", sigma);
    if (!Selected(call)) continue;
    EachPath(report, pixel, call, [&](uint8_t *work, const pxfocus::FocusRows &rows) {
      pxfocus::GaussBlur(work, 1, 1, 4, sigma, rows);
    });
  }
}

}  // namespace pxbench
