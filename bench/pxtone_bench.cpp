// Throughput of f_BrightContrast on photo-sized buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_image.h"
#include "pxtone.h"

namespace {

void BM_BrightContrast(benchmark::State &state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> image = pxbench::MakeImage(width, height);
  for (auto _ : state) {
    f_BrightContrast(image.data(), width, height, width * 4, 10, 25);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}
BENCHMARK(BM_BrightContrast)->Args({640, 480})->Args({1920, 1080});

}  // namespace
