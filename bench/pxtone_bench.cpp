// Throughput of the exports on a photo-sized buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pxtone.h"

namespace {

std::vector<uint8_t> MakeImage(int32_t width, int32_t height) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  uint32_t seed = 12345;
  for (uint8_t &byte : image) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

void BM_BrightContrast(benchmark::State &state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> image = MakeImage(width, height);
  for (auto _ : state) {
    f_BrightContrast(image.data(), width, height, width * 4, 10, 25);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}
BENCHMARK(BM_BrightContrast)->Args({640, 480})->Args({1920, 1080});

}  // namespace
