// The constant tables of rows, one per instruction set this build has.
#include "focus_rows.h"

namespace pxfocus {
namespace {

// The second member of each: the radius from which the default path takes
// boxes instead of taps with the set's rows (where they start to win,
// measured).
constexpr FocusRows kRowsC = {Isa::kC,
                              24,
                              c::TapsRow_C,
                              c::DeltaRow_C,
                              c::AccumulateRow_C,
                              c::DivideRow_C,
                              c::ThresholdRow_C,
                              c::OpaqueRow_C,
                              c::MixRow_C,
                              nullptr,
                              nullptr,
                              c::WideDivideRow_C};
#if defined(PX_ISA_SSE2)
// The initialisers are positional, so their order has to follow the fields of FocusRows; PackRow
// and ExpandRow fill the two places that are null in kRowsC. With 14 as the second member, a sigma
// of 13.9 truncates to radius 13 and PrepareKernel's default picks taps, while 14.0 gives radius
// 14 and boxes.
constexpr FocusRows kRowsSSE2 = {Isa::kSSE2,
                                 14,
                                 sse2::TapsRow_SSE2,
                                 sse2::DeltaRow_SSE2,
                                 sse2::AccumulateRow_SSE2,
                                 sse2::DivideRow_SSE2,
                                 sse2::ThresholdRow_SSE2,
                                 sse2::OpaqueRow_SSE2,
                                 sse2::MixRow_SSE2,
                                 sse2::PackRow_SSE2,
                                 sse2::ExpandRow_SSE2,
                                 sse2::WideDivideRow_SSE2};
#endif
#if defined(PX_ISA_AVX2)
constexpr FocusRows kRowsAVX2 = {Isa::kAVX2,
                                 14,
                                 avx2::TapsRow_AVX2,
                                 avx2::DeltaRow_AVX2,
                                 avx2::AccumulateRow_AVX2,
                                 avx2::DivideRow_AVX2,
                                 avx2::ThresholdRow_AVX2,
                                 avx2::OpaqueRow_AVX2,
                                 avx2::MixRow_AVX2,
                                 avx2::PackRow_AVX2,
                                 avx2::ExpandRow_AVX2,
                                 avx2::WideDivideRow_AVX2};
#endif
#if defined(PX_ISA_AVX512)
// Also the base of the VNNI table below, so a change to any entry but the taps reaches both.
constexpr FocusRows kRowsAVX512 = {Isa::kAVX512,
                                   14,
                                   avx512::TapsRow_AVX512,
                                   avx512::DeltaRow_AVX512,
                                   avx512::AccumulateRow_AVX512,
                                   avx512::DivideRow_AVX512,
                                   avx512::ThresholdRow_AVX512,
                                   avx512::OpaqueRow_AVX512,
                                   avx512::MixRow_AVX512,
                                   avx512::PackRow_AVX512,
                                   avx512::ExpandRow_AVX512,
                                   avx512::WideDivideRow_AVX512};
// The same with the VNNI taps.
constexpr FocusRows WithTaps(FocusRows rows, decltype(FocusRows::taps) taps) {
  // rows is a by-value copy, so the table passed in keeps its own taps.
  rows.taps = taps;
  return rows;
}
// Its set is still Isa::kAVX512 and its boxes radius still 14. It shares that index with
// kRowsAVX512, so it has no place in kTables and is reached through RowsFor alone.
constexpr FocusRows kRowsAVX512Vnni = WithTaps(kRowsAVX512, avx512vnni::TapsRow_AVX512VNNI);
#endif

// Indexed by the value of Isa, so the order here must match the enum. Each macro has to drop its
// argument in a build without that set, where the table it names is not declared.
constexpr const FocusRows *kTables[kIsaCount] = {&kRowsC, PXFOCUS_IF_SSE2(&kRowsSSE2),
                                                 PXFOCUS_IF_AVX2(&kRowsAVX2),
                                                 PXFOCUS_IF_AVX512(&kRowsAVX512)};
// Checked at compile time: a mismatch stops the build instead of handing out another set's rows.
static_assert(TablesInPlace(kTables), "each table at its own set's index");

}  // namespace

// avx512_vnni matters only together with Isa::kAVX512; for any other set the choice rests on isa
// alone.
const FocusRows &RowsFor(Isa isa, bool avx512_vnni) {
#if defined(PX_ISA_AVX512)
  // Must come before the lookup, which knows only the plain AVX-512 table at this index.
  if (isa == Isa::kAVX512 && avx512_vnni) return kRowsAVX512Vnni;
#else
  // Without AVX-512 rows the flag has no reader; the cast keeps the compiler from warning about an
  // unused parameter.
  static_cast<void>(avx512_vnni);
#endif
  return PickRows(kTables, isa);
}

}  // namespace pxfocus
