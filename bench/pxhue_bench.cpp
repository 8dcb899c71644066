// Throughput of f_HSVAdjust and f_Saturation on a 1920 x 1080 buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_image.h"
#include "pxhue.h"
#include "pxvivid.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_HSVAdjust(benchmark::State &state) {
  std::vector<uint8_t> image = pxbench::MakeImage(kWidth, kHeight);
  for (auto _ : state) {
    f_HSVAdjust(image.data(), kWidth, kHeight, kWidth * 4, 30.0f, 0.1f, -0.05f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_HSVAdjust)->Unit(benchmark::kMillisecond);

void BM_Saturation(benchmark::State &state) {
  std::vector<uint8_t> image = pxbench::MakeImage(kWidth, kHeight);
  for (auto _ : state) {
    f_Saturation(image.data(), kWidth, kHeight, kWidth * 4, 40);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_Saturation)->Unit(benchmark::kMillisecond);

}  // namespace
