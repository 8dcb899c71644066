// Control of the allocator linked into the test builds of pxfocus.
#ifndef PXFOCUS_TESTS_FAILING_ALLOC_H
#define PXFOCUS_TESTS_FAILING_ALLOC_H

#include <cstddef>

namespace pxtest {

// Restarts the counts; allocation number fail_at (1 for the first) returns
// nullptr, 0 makes none fail.
void ResetAllocations(int fail_at);
// Allocations asked for since the last reset, the failed one included.
int AllocationCount();
// Blocks handed out and not yet released.
int LiveBlocks();
// The most bytes held at once since the last reset.
size_t PeakBytes();

}  // namespace pxtest

#endif
