// Calls a cdecl function of 32-bit arguments with the stack pointer at the
// call instruction at a chosen offset modulo 16, as a host built with MSVC
// or Delphi may (they keep only 4-byte alignment). 32-bit x86 only.
#ifndef PX_TESTS_STACKCALL_H
#define PX_TESTS_STACKCALL_H

#include <cstdint>

namespace pxtest {

constexpr bool kHasStackCall =
#if defined(__i386__)
    true;
#else
    false;
#endif

// offset: 0, 4, 8 or 12; GCC's own calls use 0. Where stack_at_call is
// given, it receives the stack pointer at the call instruction. Call the
// function under test itself, not a function of the test's that calls it:
// GCC may realign the stack in such a function before its own call.
uint32_t CallWithStackOffset(const void *fn, const uint32_t *args, uint32_t count,
                             uint32_t offset, uint32_t *stack_at_call = nullptr);

}  // namespace pxtest

#endif
