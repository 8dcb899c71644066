// Throughput of the blur and the sharpening on a 1920 x 1080 buffer, by
// kernel radius: each pass costs 2r + 1 taps per channel and pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_image.h"
#include "pxfocus.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_FastGaussFilter(benchmark::State &state) {
  const auto sigma = static_cast<float>(state.range(0));
  std::vector<uint8_t> image = pxbench::MakeImage(kWidth, kHeight);
  for (auto _ : state) {
    f_FastGaussFilter(image.data(), kWidth, kHeight, kWidth * 4, sigma);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_FastGaussFilter)->Arg(0)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_USM(benchmark::State &state) {
  const auto radius = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> original = pxbench::MakeImage(kWidth, kHeight);
  std::vector<uint8_t> image = original;
  for (auto _ : state) {
    f_USM(image.data(), kWidth, kHeight, kWidth * 4, radius, 150, 10);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_USM)->Arg(0)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
