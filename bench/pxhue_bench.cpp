// Benchmarks of pxhue's export, per path, beside single-thread OpenCV's 8-bit
// HSV round trip with the same shifts.
#include <string>

#include "cpu.h"
#include "harness.h"
#include "hue.h"
#include "hue_rows.h"

#if PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace pxbench {
namespace {
PXTEST_ISA_PACKAGE(HueSets, pxhue);
}  // namespace

void BenchPxhue(Report &report) {
  const std::string call = "f_HSVAdjust h 40 s 0.15 v 0.05";
  if (!Selected(call)) return;
  for (Image &image : StandardImages()) {
    for (const auto &set : BenchSets<HueSets>(report, call, image)) {
      const double seconds = TimeInPlace(image, [&](uint8_t *work) {
        pxhue::HsvAdjust(work, image.width, image.height, image.stride, 40.0f, 0.15f, 0.05f,
                         *set.rows);
      });
      report.Add(call, image, set.name(), seconds);
    }
#if PX_BENCH_OPENCV
    if (WithOpenCv()) {
      // 8-bit HSV: hue in 2-degree steps (0..179), saturation and value 0..255.
      // The shifts go through one 3-channel table.
      cv::Mat lut(1, 256, CV_8UC3);
      for (int k = 0; k < 256; ++k) {
        cv::Vec3b &e = lut.at<cv::Vec3b>(0, k);
        e[0] = static_cast<uint8_t>(k < 180 ? (k + 20) % 180 : k);
        e[1] = cv::saturate_cast<uint8_t>(k + 38);  // 0.15 x 255
        e[2] = cv::saturate_cast<uint8_t>(k + 13);  // 0.05 x 255
      }
      const double seconds =
          TimeOpenCvThroughTable(image, cv::COLOR_BGR2HSV, cv::COLOR_HSV2BGR, lut);
      report.Add(call, image, "OpenCV", seconds);
    }
#endif
  }
}

}  // namespace pxbench
