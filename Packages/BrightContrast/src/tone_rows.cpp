// The constant tables of rows, one per instruction set.
#include "tone_rows.h"

namespace pxtone {

const ToneRows &RowsFor(Isa isa) {
  static const ToneRows kC = {Isa::kC, c::LumaSumRow, c::ApplyRow};
#if defined(PX_ISA_SSE2)
  static const ToneRows kSse2 = {Isa::kSSE2, sse2::LumaSumRow, sse2::ApplyRow};
#endif
#if defined(PX_ISA_AVX2)
  static const ToneRows kAvx2 = {Isa::kAVX2, avx2::LumaSumRow, avx2::ApplyRow};
#endif
  switch (isa) {
    case Isa::kC: break;
    case Isa::kAVX512: break;  // no rows yet
    case Isa::kSSE2:
#if defined(PX_ISA_SSE2)
      return kSse2;
#else
      break;
#endif
    case Isa::kAVX2:
#if defined(PX_ISA_AVX2)
      return kAvx2;
#else
      break;
#endif
  }
  return kC;
}

}  // namespace pxtone
