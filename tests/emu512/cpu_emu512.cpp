// The instruction sets of a package's path tests built over the model of
// AVX-512 (px_avx512_emu.h): the sets this build has, each of which runs on
// any x86 CPU here, since the AVX-512 rows run on the model. Stands in for
// the package's cpu.cpp, whose answers come from the CPU.
#include "cpu.h"

namespace PX_EMU_NAMESPACE {

const char *IsaName(Isa isa) {
  switch (isa) {
    case Isa::kC: return "C";
    case Isa::kSSE2: return "SSE2";
    case Isa::kAVX2: return "AVX2";
    case Isa::kAVX512: return "AVX512";
  }
  return "?";
}

uint32_t CompiledIsas() {
  return IsaBit(Isa::kC)
#if defined(PX_ISA_SSE2)
         | IsaBit(Isa::kSSE2)
#endif
#if defined(PX_ISA_AVX512)
         | IsaBit(Isa::kAVX512)
#endif
      ;
}

bool IsaCompiled(Isa isa) { return (CompiledIsas() & IsaBit(isa)) != 0; }

bool CpuSupports(Isa isa) { return IsaCompiled(isa); }

// The model has VNNI's instructions as well.
bool CpuSupportsAvx512Vnni() { return IsaCompiled(Isa::kAVX512); }

}  // namespace PX_EMU_NAMESPACE
