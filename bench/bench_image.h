// A photo-sized buffer of deterministic noise for the benchmarks.
#ifndef PX_BENCH_IMAGE_H
#define PX_BENCH_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pxbench {

inline std::vector<uint8_t> MakeImage(int32_t width, int32_t height) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  uint32_t seed = 12345;
  for (uint8_t &byte : image) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

}  // namespace pxbench

#endif
