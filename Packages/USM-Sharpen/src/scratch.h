// Working memory: the heap blocks of one stage of a call, released together.
#ifndef PXFOCUS_SCRATCH_H
#define PXFOCUS_SCRATCH_H

#include <stdint.h>

namespace pxfocus {

class Scratch {
 public:
  Scratch() = default;
  ~Scratch() { ReleaseAll(); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  // count elements of `size` bytes, or nullptr if the size overflows or the
  // block cannot be obtained.
  void *Get(uint64_t count, uint64_t size);
  void ReleaseAll();

 private:
  static constexpr int kMaxBlocks = 12;
  void *blocks_[kMaxBlocks] = {};
  int used_ = 0;
};

}  // namespace pxfocus

#endif
