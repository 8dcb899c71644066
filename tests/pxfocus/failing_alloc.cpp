// The library's allocator for the test build: counts blocks and fails the
// requested allocation.
#include "failing_alloc.h"

#include <cstdlib>

#include "memory.h"

namespace {
int g_fail_at = 0;
int g_count = 0;
int g_live = 0;
}  // namespace

namespace pxfocus_test {

void ResetAllocations(int fail_at) {
  g_fail_at = fail_at;
  g_count = 0;
}

int AllocationCount() { return g_count; }

int LiveBlocks() { return g_live; }

}  // namespace pxfocus_test

namespace pxfocus {

void *Allocate(size_t bytes) {
  ++g_count;
  if (g_count == g_fail_at) return nullptr;
  void *block = std::malloc(bytes);
  if (block != nullptr) ++g_live;
  return block;
}

void Release(void *block) {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}

}  // namespace pxfocus
