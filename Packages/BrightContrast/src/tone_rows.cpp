// The constant tables of rows, one per instruction set.
#include "tone_rows.h"

namespace pxtone {
namespace {

// False because ApplyRow_C looks every byte up in BC_MAP and never reads the fitted form.
constexpr ToneRows kRowsC = {Isa::kC, false, c::LumaSumRow_C, c::ApplyRow_C};
#if defined(PX_ISA_SSE2)
// With false here, `linear` and `step` would stay unset and Apply would evaluate the float formula
// for every row.
constexpr ToneRows kRowsSSE2 = {Isa::kSSE2, true, sse2::LumaSumRow_SSE2,
                                sse2::ApplyRow_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr ToneRows kRowsAVX2 = {Isa::kAVX2, true, avx2::LumaSumRow_AVX2,
                                avx2::ApplyRow_AVX2};
#endif
#if defined(PX_ISA_AVX512)
constexpr ToneRows kRowsAVX512 = {Isa::kAVX512, true, avx512::LumaSumRow_AVX512,
                                  avx512::ApplyRow_AVX512};
#endif

// Position matters: RowsFor selects by Isa, so a new set needs its entry at its own index.
constexpr const ToneRows *kTables[kIsaCount] = {
    &kRowsC, PXTONE_IF_SSE2(&kRowsSSE2), PXTONE_IF_AVX2(&kRowsAVX2),
    PXTONE_IF_AVX512(&kRowsAVX512)};
static_assert(TablesInPlace(kTables), "each table at its own set's index");

}  // namespace

const ToneRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

}  // namespace pxtone
