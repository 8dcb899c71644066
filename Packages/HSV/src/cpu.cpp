// CPUID and XGETBV, asked on each call; the library keeps no state.
#include "cpu.h"

#include <stdint.h>

namespace pxhue {
namespace {

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegs r;
  // ebx may be the PIC register on i386: saved around cpuid by hand.
  __asm__ __volatile__(
#if defined(__i386__)
      "xchgl %%ebx, %1\n\tcpuid\n\txchgl %%ebx, %1"
      : "=a"(r.eax), "=&r"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
#else
      "cpuid"
      : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
#endif
      : "a"(leaf), "c"(subleaf));
  return r;
}

// XCR0: which register states the operating system saves on a switch.
uint64_t Xgetbv0() {
  uint32_t eax, edx;
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
  return (uint64_t{edx} << 32) | eax;
}

bool HasSse2() {
#if defined(__x86_64__)
  return true;  // part of x86-64
#else
  if (Cpuid(0, 0).eax < 1) return false;
  return (Cpuid(1, 0).edx & (1u << 26)) != 0;
#endif
}

bool HasAvx2() {
  if (Cpuid(0, 0).eax < 7) return false;
  const CpuidRegs leaf1 = Cpuid(1, 0);
  const bool osxsave = (leaf1.ecx & (1u << 27)) != 0;
  const bool avx = (leaf1.ecx & (1u << 28)) != 0;
  if (!osxsave || !avx) return false;
  if ((Xgetbv0() & 6) != 6) return false;  // XMM and YMM state
  return (Cpuid(7, 0).ebx & (1u << 5)) != 0;
}

}  // namespace

const char *IsaName(Isa isa) {
  switch (isa) {
    case Isa::kC: return "C";
    case Isa::kSSE2: return "SSE2";
    case Isa::kAVX2: return "AVX2";
  }
  return "?";
}

bool IsaCompiled(Isa isa) {
  switch (isa) {
    case Isa::kC: return true;
    case Isa::kSSE2:
#if defined(PX_ISA_SSE2)
      return true;
#else
      return false;
#endif
    case Isa::kAVX2:
#if defined(PX_ISA_AVX2)
      return true;
#else
      return false;
#endif
  }
  return false;
}

bool CpuSupports(Isa isa) {
  switch (isa) {
    case Isa::kC: return true;
    case Isa::kSSE2: return HasSse2();
    case Isa::kAVX2: return HasAvx2();
  }
  return false;
}

Isa BestIsa() {
  if (IsaCompiled(Isa::kAVX2) && CpuSupports(Isa::kAVX2)) return Isa::kAVX2;
  if (IsaCompiled(Isa::kSSE2) && CpuSupports(Isa::kSSE2)) return Isa::kSSE2;
  return Isa::kC;
}

}  // namespace pxhue
