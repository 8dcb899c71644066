// How much stack a call takes: the call runs on a thread of its own, below
// a stack pointer whose next `limit` bytes (and up to a page more, to the
// next page boundary) are painted with a pattern and are followed by pages
// without access. A call that goes deeper faults (the compilers probe every
// page of a large frame, so it cannot step over the guard); one that stays
// within it leaves the depth of the deepest byte it changed. A probe that
// reads a page without changing it is seen only by the guard. x86 only (it
// reads the stack pointer).
#ifndef PX_TESTS_STACK_DEPTH_H
#define PX_TESTS_STACK_DEPTH_H

#include <cstddef>
#include <functional>

namespace pxtest {

struct StackUse {
  bool ok;       // the thread and its guard could be set up
  size_t bytes;  // the deepest byte changed, counted from the stack pointer
                 // of the frame that calls `call` (rounded up to 16)
};

// Runs `call` twice, once per paint pattern, and gives the larger depth.
StackUse MeasureStack(size_t limit, const std::function<void()> &call);

// True where the build's instrumentation (AddressSanitizer) adds to the
// frames, so that the figures say nothing of the shipped code.
constexpr bool kStackInstrumented =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace pxtest

#endif
