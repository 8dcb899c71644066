// The constant tables of rows, one per instruction set.
#include "tone_rows.h"

namespace pxtone {
namespace {

constexpr ToneRows kRowsC = {Isa::kC, false, c::LumaSumRow, c::ApplyRow};
#if defined(PX_ISA_SSE2)
constexpr ToneRows kRowsSSE2 = {Isa::kSSE2, true, sse2::LumaSumRow, sse2::ApplyRow};
#endif
#if defined(PX_ISA_AVX2)
constexpr ToneRows kRowsAVX2 = {Isa::kAVX2, true, avx2::LumaSumRow, avx2::ApplyRow};
#endif
#if defined(PX_ISA_AVX512)
constexpr ToneRows kRowsAVX512 = {Isa::kAVX512, true, avx512::LumaSumRow, avx512::ApplyRow};
#endif

constexpr const ToneRows *kTables[kIsaCount] = {
    &kRowsC, PXTONE_IF_SSE2(&kRowsSSE2), PXTONE_IF_AVX2(&kRowsAVX2),
    PXTONE_IF_AVX512(&kRowsAVX512)};
static_assert(TablesInPlace(kTables), "each table at its own set's index");

}  // namespace

const ToneRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

}  // namespace pxtone
