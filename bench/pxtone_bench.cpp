// Benchmarks of pxtone's export, per path: the internal entry with the rows
// of each instruction set that this build has and this CPU supports (the
// export takes the newest of them), and single-thread OpenCV doing the same
// two passes.
#include <cstdint>
#include <string>

#include "harness.h"
#include "tone.h"
#include "tone_rows.h"

#if PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace pxbench {
namespace {

PXTEST_ISA_PACKAGE(ToneSets, pxtone);

constexpr int32_t kBrightness = 20;
constexpr int32_t kContrast = 30;

#if PX_BENCH_OPENCV
// The nearest OpenCV equivalent: the mean of cvtColor's BGRA2GRAY (BT.601
// weights, rounded in fixed point rather than truncated per pixel) by
// cv::mean, a 256-entry table from that mean with the same formula, and
// cv::LUT on all four channels in place with byte 3 mapped to itself.
void OpenCvBrightContrast(uint8_t *data, int32_t width, int32_t height, int32_t stride) {
  cv::Mat image(height, width, CV_8UC4, data, static_cast<size_t>(stride));
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  const int32_t M = static_cast<int32_t>(cv::mean(grey)[0]);
  cv::Mat lut(1, 256, CV_8UC4);
  const float f = 1.0f / (1.0f - static_cast<float>(kContrast) / 100.0f);
  for (int32_t k = 0; k < 256; ++k) {
    int32_t v = k + kBrightness;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    float z = static_cast<float>(M) + static_cast<float>(v - M) * f;
    z = z < 0.0f ? 0.0f : (z < 255.0f ? z : 255.0f);
    const uint8_t level = static_cast<uint8_t>(z);
    lut.at<cv::Vec4b>(0, k) = cv::Vec4b(level, level, level, static_cast<uint8_t>(k));
  }
  cv::LUT(image, lut, image);
}
#endif

}  // namespace

void BenchPxtone(Report &report) {
  const std::string call = "f_BrightContrast b " + std::to_string(kBrightness) + " c " +
                           std::to_string(kContrast);
  if (!Selected(call)) return;
#if PX_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  for (Image &image : StandardImages()) {
    for (const auto &set : BenchSets<ToneSets>(report, call, image)) {
      const double seconds = TimeInPlace(image, [&](uint8_t *work) {
        pxtone::BrightContrast(work, image.width, image.height, image.stride, kBrightness,
                               kContrast, *set.rows);
      });
      report.Add(call, image, set.name(), seconds);
    }
#if PX_BENCH_OPENCV
    if (WithOpenCv()) {
      const double seconds = TimeInPlace(image, [&](uint8_t *work) {
        OpenCvBrightContrast(work, image.width, image.height, image.stride);
      });
      report.Add(call, image, "OpenCV", seconds);
    }
#endif
  }
}

}  // namespace pxbench
