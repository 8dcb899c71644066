// Benchmarks of pxvivid's export, per path: f_Saturation's image walk with
// the rows of each instruction set this CPU runs (amounts 50 and -50), and
// at 50 single-thread OpenCV taking the same buffer through HLS and back with
// S scaled.
#include "harness.h"

#include <cstdint>
#include <string>

#include "cpu.h"
#include "vivid.h"
#include "vivid_rows.h"

#if PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace pxbench {

namespace {

PXTEST_ISA_PACKAGE(VividSets, pxvivid);

// One call per path the CPU runs, on the given image.
void BenchPaths(Report &report, const std::string &call, Image &image, int32_t amount) {
  for (const auto &set : BenchSets<VividSets>(report, call, image)) {
    const double seconds = TimeInPlace(image, [&](uint8_t *work) {
      pxvivid::Saturation(work, image.width, image.height, image.stride, amount, *set.rows);
    });
    report.Add(call, image, set.name(), seconds);
  }
}

}  // namespace

void BenchPxvivid(Report &report) {
  constexpr int32_t kAmount = 50;
  const std::string call = "f_Saturation amount " + std::to_string(kAmount);
  // A negative amount takes the rows' other branch: no divisions.
  const std::string call_negative = "f_Saturation amount -50";
  if (Selected(call)) {
    for (Image &image : StandardImages()) {
      BenchPaths(report, call, image, kAmount);
#if PX_BENCH_OPENCV
      if (WithOpenCv()) {
        // BGRA -> BGR -> HLS, S times 1.5 (saturated) through a table, and back
        // to BGRA, into the same buffer.
        cv::Mat lut(1, 256, CV_8UC3);
        for (int i = 0; i < 256; ++i)
          lut.at<cv::Vec3b>(0, i) = cv::Vec3b(static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                              cv::saturate_cast<uint8_t>(i * 1.5));
        const double seconds =
            TimeOpenCvThroughTable(image, cv::COLOR_BGR2HLS, cv::COLOR_HLS2BGR, lut);
        report.Add(call, image, "OpenCV", seconds);
      }
#endif
    }
  }
  if (Selected(call_negative))
    for (Image &image : StandardImages()) BenchPaths(report, call_negative, image, -50);
}

}  // namespace pxbench
