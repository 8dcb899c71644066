// The library's allocator for the test builds: counts blocks and bytes and
// fails the requested allocation.
#include "failing_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory.h"

namespace {
int g_fail_at = 0;
int g_count = 0;
int g_live = 0;
size_t g_live_bytes = 0;
size_t g_peak_bytes = 0;
// Each block is preceded by its size, in a header that keeps the block as
// aligned as malloc's.
constexpr size_t kHeader = 16;
}  // namespace

namespace pxtest {

void ResetAllocations(int fail_at) {
  g_fail_at = fail_at;
  g_count = 0;
  g_peak_bytes = g_live_bytes;
}

int AllocationCount() { return g_count; }

int LiveBlocks() { return g_live; }

size_t PeakBytes() { return g_peak_bytes; }

}  // namespace pxtest

namespace pxfocus {

void *Allocate(size_t bytes) {
  ++g_count;
  if (g_count == g_fail_at || bytes > SIZE_MAX - kHeader) return nullptr;
  auto *block = static_cast<unsigned char *>(std::malloc(bytes + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  ++g_live;
  g_live_bytes += bytes;
  if (g_live_bytes > g_peak_bytes) g_peak_bytes = g_live_bytes;
  return block + kHeader;
}

void Release(void *block) {
  if (block == nullptr) return;
  auto *start = static_cast<unsigned char *>(block) - kHeader;
  size_t bytes;
  std::memcpy(&bytes, start, sizeof bytes);
  --g_live;
  g_live_bytes -= bytes;
  std::free(start);
}

}  // namespace pxfocus
