// The constant tables of rows, one per instruction set this build has.
#include "hue_rows.h"

namespace pxhue {
namespace {

constexpr HueRows kRowsC{Isa::kC, c::HsvAdjustRow_C};
#if defined(PX_ISA_SSE2)
constexpr HueRows kRowsSSE2{Isa::kSSE2, sse2::HsvAdjustRow_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr HueRows kRowsAVX2{Isa::kAVX2, avx2::HsvAdjustRow_AVX2};
#endif
#if defined(PX_ISA_AVX512)
constexpr HueRows kRowsAVX512{Isa::kAVX512, avx512::HsvAdjustRow_AVX512};
#endif

constexpr const HueRows *kTables[kIsaCount] = {
    &kRowsC, PXHUE_IF_SSE2(&kRowsSSE2), PXHUE_IF_AVX2(&kRowsAVX2), PXHUE_IF_AVX512(&kRowsAVX512)};
static_assert(TablesInPlace(kTables), "each table at its own set's index");

}  // namespace

const HueRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

}  // namespace pxhue
