// The floating-point state the results are defined for, held for one call.
#ifndef PXHUE_FP_ENV_H
#define PXHUE_FP_ENV_H

#include <stdint.h>

// Keeps a function out of line (and, with GCC, out of interprocedural
// analysis), so that none of its floating-point arithmetic is scheduled
// outside the caller's FpEnvScope.
#if defined(__clang__)
#define PXHUE_OUT_OF_LINE __attribute__((noinline))
#else
#define PXHUE_OUT_OF_LINE __attribute__((noinline, noipa))
#endif

namespace pxhue {

// Sets round-to-nearest, masks every exception and clears flush-to-zero and
// denormals-are-zero, for both the x87 unit and SSE, and gives the host back
// its own control and status words when it goes out of scope. Hosts such as
// Delphi unmask exceptions, and some steps divide by zero or multiply
// infinity by zero on purpose.
class FpEnvScope {
 public:
  FpEnvScope() noexcept {
    __asm__ __volatile__("fnstenv %0" : "=m"(x87_env_) : : "memory");
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
    const uint16_t x87_control = 0x037F;  // 64-bit mantissa, nearest, all masked
    const uint32_t sse_control = 0x1F80;  // nearest, all masked, no FTZ/DAZ, no flags
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87_control) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(sse_control) : "memory");
  }
  ~FpEnvScope() {
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
    __asm__ __volatile__("fldenv %0" : : "m"(x87_env_) : "memory");
  }
  FpEnvScope(const FpEnvScope &) = delete;
  FpEnvScope &operator=(const FpEnvScope &) = delete;

 private:
  unsigned char x87_env_[28];
  uint32_t mxcsr_;
};

}  // namespace pxhue

#endif
