// The table for a set.
#include "focus_rows.h"

namespace pxfocus {

const FocusRows &RowsFor(Isa isa) {
  switch (isa) {
    case Isa::kAVX2:
#if defined(PX_ISA_AVX2)
      return avx2::kRows;
#else
      break;
#endif
    case Isa::kSSE2:
#if defined(PX_ISA_SSE2)
      return sse2::kRows;
#else
      break;
#endif
    case Isa::kC:
      break;
  }
  return c::kRows;
}

}  // namespace pxfocus
