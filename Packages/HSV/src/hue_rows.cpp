// The constant tables of rows, one per instruction set this build has.
#include "hue_rows.h"

namespace pxhue {
namespace {

constexpr HueRows kRowsC{Isa::kC, HsvAdjustRow_C};
#if defined(PX_ISA_SSE2)
constexpr HueRows kRowsSSE2{Isa::kSSE2, sse2::HsvAdjustRow_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr HueRows kRowsAVX2{Isa::kAVX2, avx2::HsvAdjustRow_AVX2};
#endif

}  // namespace

const HueRows &RowsFor(Isa isa) {
  switch (isa) {
    case Isa::kC:
    case Isa::kAVX512:  // no rows yet
      break;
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

}  // namespace pxhue
