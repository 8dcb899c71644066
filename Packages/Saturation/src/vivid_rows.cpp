// The constant tables of row functions, one per instruction set built in.
#include "vivid_rows.h"

namespace pxvivid {
namespace {

// The one table outside any #if, so every build has it for RowsFor to fall back on.
constexpr VividRows kRowsC = {Isa::kC, c::SaturationRow_C, nullptr, nullptr};
#if defined(PX_ISA_SSE2)
constexpr VividRows kRowsSSE2 = {Isa::kSSE2, sse2::SaturationRow_SSE2,
                                 sse2::PixelSaturations_SSE2, sse2::FactorQuotients_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr VividRows kRowsAVX2 = {Isa::kAVX2, avx2::SaturationRow_AVX2,
                                 avx2::PixelSaturations_AVX2, avx2::FactorQuotients_AVX2};
#endif
#if defined(PX_ISA_AVX512)
constexpr VividRows kRowsAVX512 = {Isa::kAVX512, avx512::SaturationRow_AVX512,
                                   avx512::PixelSaturations_AVX512,
                                   avx512::FactorQuotients_AVX512};
#endif

// Position stands for the instruction set, so the entries must keep the order of Isa's values.
constexpr const VividRows *kTables[kIsaCount] = {
    &kRowsC, PXVIVID_IF_SSE2(&kRowsSSE2), PXVIVID_IF_AVX2(&kRowsAVX2),
    PXVIVID_IF_AVX512(&kRowsAVX512)};
// Swapping two entries stops the build here, rather than handing a caller rows its CPU may lack.
static_assert(TablesInPlace(kTables), "each table at its own set's index");

}  // namespace

// The tables are constants with static storage, so the reference stays valid for the whole run.
const VividRows &RowsFor(Isa isa) { return PickRows(kTables, isa); }

}  // namespace pxvivid
