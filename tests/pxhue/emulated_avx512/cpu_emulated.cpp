// The CPU queries of pxhue for pxhue_avx512_emulated_test: this build has
// the C, SSE2 and AVX-512 rows (the last over emulated intrinsics), and each
// counts as supported, so that the path tests compare all three.
#include "cpu.h"

namespace pxhue {

const char *IsaName(Isa isa) {
  switch (isa) {
    case Isa::kC: return "C";
    case Isa::kSSE2: return "SSE2";
    case Isa::kAVX2: return "AVX2";
    case Isa::kAVX512: return "AVX512";
  }
  return "?";
}

uint32_t CompiledIsas() { return IsaBit(Isa::kC) | IsaBit(Isa::kSSE2) | IsaBit(Isa::kAVX512); }
bool IsaCompiled(Isa isa) { return (CompiledIsas() & IsaBit(isa)) != 0; }
bool CpuSupports(Isa isa) { return IsaCompiled(isa); }
Isa BestIsa() { return Isa::kAVX512; }

}  // namespace pxhue
