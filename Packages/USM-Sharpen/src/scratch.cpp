/*
 * Records each block obtained in a fixed table, which ReleaseAll empties newest first, leaving it
 * reusable.
 */
#include "scratch.h"

#include <stdint.h>

#include "memory.h"

namespace pxfocus {

void *Scratch::Get(uint64_t count, uint64_t size) {
  if (used_ == kMaxBlocks) return nullptr;
  // Dividing avoids a wrapped product, and the SIZE_MAX bound keeps the cast below lossless.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  uint64_t bytes = count * size;
  if (bytes == 0) bytes = 1;
  void *block = Allocate(static_cast<size_t>(bytes));
  if (block != nullptr) blocks_[used_++] = block;
  return block;
}

void Scratch::ReleaseAll() {
  while (used_ > 0) Release(blocks_[--used_]);
}

}  // namespace pxfocus
