// Which instruction sets this CPU and operating system let the library use.
#ifndef PXFOCUS_CPU_H
#define PXFOCUS_CPU_H

namespace pxfocus {

// The row sets a call can take, oldest first. kC is the plain scalar code,
// the statement of the behaviour; every other set gives the same bytes.
enum class Isa { kC = 0, kSSE2 = 1, kAVX2 = 2 };

constexpr Isa kAllIsas[] = {Isa::kC, Isa::kSSE2, Isa::kAVX2};

// "C", "SSE2", "AVX2".
const char *IsaName(Isa isa);

// True when this build has rows for the set (kC always).
bool IsaCompiled(Isa isa);

// True when the CPU has the set and the operating system saves its register
// state (XGETBV for AVX). Asked anew on every call: nothing is cached.
bool CpuSupports(Isa isa);

// The newest set that is both compiled and supported.
Isa BestIsa();

}  // namespace pxfocus

#endif
