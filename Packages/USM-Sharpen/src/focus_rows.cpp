// The table for a set.
#include "focus_rows.h"

namespace pxfocus {

namespace {

// The tables are defined beside their rows (focus_rows_<set>.cpp).
constexpr const FocusRows *kTables[kIsaCount] = {
    &c::kRows, PXFOCUS_IF_SSE2(&sse2::kRows), PXFOCUS_IF_AVX2(&avx2::kRows),
    PXFOCUS_IF_AVX512(&avx512::kRows)};

}  // namespace

const FocusRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

}  // namespace pxfocus
