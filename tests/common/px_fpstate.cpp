/*
 * Reads and loads the x87 control and status words and MXCSR with inline assembly, and turns these
 * states into text for test reports. LoadFpState puts a state in force, ReadFpState samples it,
 * and ResetFpState goes back to the default. Where glibc is present, RunWithFenv does the same
 * round trip through fenv.h.
 */
#include "px_fpstate.h"

#include <cstdio>

namespace pxtest {

std::string ToString(const FpState &s) {
  char text[96];
  std::snprintf(text, sizeof text, "x87 control %04x status %04x, mxcsr %08x",
                static_cast<unsigned>(s.x87_control), static_cast<unsigned>(s.x87_status),
                static_cast<unsigned>(s.mxcsr));
  return text;
}

std::ostream &operator<<(std::ostream &os, const FpState &s) { return os << ToString(s); }

std::ostream &operator<<(std::ostream &os, const HostState &h) {
  char text[48];
  std::snprintf(text, sizeof text, "x87 control %04x, mxcsr %08x",
                static_cast<unsigned>(h.x87_control), static_cast<unsigned>(h.mxcsr));
  return os << text;
}

// OR is enough to set a rounding mode because both base values have a zero rounding field: 0x1332
// | 0x0C00 gives 0x1F32.
std::vector<HostState> HostStates() {
  return {
      HostState{kDelphiX87Control, kDelphiMxcsr},
      HostState{kDelphiX87Control | kX87RoundUp, kDelphiMxcsr | kMxcsrRoundUp},
      HostState{kDelphiX87Control | kX87RoundTowardZero,
                kDelphiMxcsr | kMxcsrRoundTowardZero | kMxcsrFlushToZero |
                    kMxcsrDenormalsAreZero},
  };
}

FpState ReadFpState() {
  FpState s{};
  // The fn forms do not wait for pending unmasked exceptions, so reading the state cannot trap.
  __asm__ __volatile__("fnstcw %0" : "=m"(s.x87_control));
  __asm__ __volatile__("fnstsw %0" : "=m"(s.x87_status));
  __asm__ __volatile__("stmxcsr %0" : "=m"(s.mxcsr));
  return s;
}

void LoadFpState(uint16_t x87_control, uint32_t mxcsr) {
  // Flags go first: one still raised would trap at a later x87 instruction once fldcw unmasks it.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87_control) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

void ResetFpState() { LoadFpState(0x037F, 0x1F80); }

}  // namespace pxtest

#if defined(__GLIBC__)
#include <cfenv>

namespace pxtest {

std::ostream &operator<<(std::ostream &os, const FenvState &s) {
  return os << "rounding " << s.round << ", unmasked " << s.traps << ", flags " << s.flags;
}

FenvState RunWithFenv(int round, int traps, const std::function<void()> &call) {
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(round);
  feenableexcept(traps);
  call();
  // Taken before the cleanup below, which would overwrite all three values.
  const FenvState after{fegetround(), fegetexcept(), fetestexcept(FE_ALL_EXCEPT)};
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  feclearexcept(FE_ALL_EXCEPT);
  return after;
}

}  // namespace pxtest
#endif
