// The constant tables of row functions, one per instruction set built in.
#include "vivid_rows.h"

#include "saturation_row.h"

namespace pxvivid {
namespace {

constexpr VividRows kRowsC = {Isa::kC, SaturationRow_C};
#if defined(PX_ISA_SSE2)
constexpr VividRows kRowsSSE2 = {Isa::kSSE2, sse2::SaturationRow_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr VividRows kRowsAVX2 = {Isa::kAVX2, avx2::SaturationRow_AVX2};
#endif

}  // namespace

const VividRows &RowsFor(Isa isa) {
  switch (isa) {
    case Isa::kC: break;
    case Isa::kAVX512: break;  // no rows yet
    case Isa::kSSE2:
#if defined(PX_ISA_SSE2)
      return kRowsSSE2;
#else
      break;
#endif
    case Isa::kAVX2:
#if defined(PX_ISA_AVX2)
      return kRowsAVX2;
#else
      break;
#endif
  }
  return kRowsC;
}

}  // namespace pxvivid
