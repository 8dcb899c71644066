// Raw access to the floating-point control and status registers, so a test
// can act as a host that leaves another state behind (unmasked exceptions,
// another rounding mode, flush-to-zero) and check that a call restores it.
#ifndef PX_TESTS_FPSTATE_H
#define PX_TESTS_FPSTATE_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pxtest {

struct FpState {
  uint16_t x87_control;
  uint16_t x87_status;
  uint32_t mxcsr;
  bool operator==(const FpState &o) const {
    return x87_control == o.x87_control && x87_status == o.x87_status && mxcsr == o.mxcsr;
  }
};

std::string ToString(const FpState &s);
std::ostream &operator<<(std::ostream &os, const FpState &s);

// Values a Delphi or FreePascal host typically leaves: x87 with divide-by-
// zero, overflow and invalid unmasked; SSE the same.
constexpr uint16_t kDelphiX87Control = 0x1332;
constexpr uint32_t kDelphiMxcsr = 0x1900;
constexpr uint32_t kMxcsrRoundUp = 0x4000;
constexpr uint32_t kMxcsrRoundTowardZero = 0x6000;
constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr uint16_t kX87RoundUp = 0x0800;
constexpr uint16_t kX87RoundTowardZero = 0x0C00;

// A state a host leaves in force when it calls an export.
struct HostState {
  uint16_t x87_control;
  uint32_t mxcsr;
};
std::ostream &operator<<(std::ostream &os, const HostState &h);

// The host states every export is tested in: Delphi's unmasked exceptions,
// with round-to-nearest, rounding up, and rounding toward zero with flush-
// to-zero and denormals-are-zero.
std::vector<HostState> HostStates();

FpState ReadFpState();
// Clears the exception flags, then loads both control words.
void LoadFpState(uint16_t x87_control, uint32_t mxcsr);
// The state a C program starts with.
void ResetFpState();

struct FpRun {
  FpState before, after;
};

// Runs `call` with the given host state in force and returns the state
// found right before and right after it; the default state is back when
// this returns.
template <typename Call>
FpRun RunWithFpState(uint16_t x87_control, uint32_t mxcsr, Call &&call) {
  LoadFpState(x87_control, mxcsr);
  const FpState before = ReadFpState();
  call();
  const FpState after = ReadFpState();
  ResetFpState();
  return FpRun{before, after};
}

#if defined(__GLIBC__)
// The host's state as <fenv.h> sees it: rounding mode, unmasked
// exceptions, raised flags.
struct FenvState {
  int round, traps, flags;
  bool operator==(const FenvState &o) const {
    return round == o.round && traps == o.traps && flags == o.flags;
  }
};
std::ostream &operator<<(std::ostream &os, const FenvState &s);

// Runs `call` as a host that set the rounding mode `round` and unmasked
// `traps` with no flag raised, and returns the state it found afterwards:
// {round, traps, 0} when the call gave the host its state back. Round-to-
// nearest with everything masked is back when this returns.
FenvState RunWithFenv(int round, int traps, const std::function<void()> &call);
#endif

}  // namespace pxtest

#endif
