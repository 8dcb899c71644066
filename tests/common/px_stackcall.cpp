#include "px_stackcall.h"

#if defined(__i386__)
extern "C" uint32_t px_call_with_stack_offset(const void *fn, const uint32_t *args,
                                              uint32_t count, uint32_t offset,
                                              uint32_t *stack_at_call)
    __asm__("px_call_with_stack_offset");

// Aligns the stack to 16, pads it so that it ends at `offset` mod 16 once
// the arguments are pushed, pushes them right to left, notes the stack
// pointer where asked and calls.
__asm__(
    ".text\n"
    ".globl px_call_with_stack_offset\n"
    "px_call_with_stack_offset:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  andl $-16, %esp\n"
    "  leal (%edx,%ecx,4), %eax\n"
    "  negl %eax\n"
    "  andl $15, %eax\n"
    "  subl %eax, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl 24(%ebp), %eax\n"
    "  testl %eax, %eax\n"
    "  jz 3f\n"
    "  movl %esp, (%eax)\n"
    "3:\n"
    "  movl 8(%ebp), %eax\n"
    "  call *%eax\n"
    "  leal -8(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

namespace pxtest {

uint32_t CallWithStackOffset(const void *fn, const uint32_t *args, uint32_t count,
                             uint32_t offset, uint32_t *stack_at_call) {
#if defined(__i386__)
  return px_call_with_stack_offset(fn, args, count, offset, stack_at_call);
#else
  (void)fn;
  (void)args;
  (void)count;
  (void)offset;
  (void)stack_at_call;
  return 0;
#endif
}

}  // namespace pxtest
