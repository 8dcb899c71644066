// Which instruction sets this CPU and operating system let the library use.
//
// The choice is a pure function of a few CPUID words and of XCR0 (Supports,
// ChooseIsa), so that every combination a CPU or a hypervisor can report is
// tested without that CPU. Reading the live words (ReadCpuWords, ReadXcr0) is
// kept apart and small; CpuSupports and BestIsa join the two.
#ifndef PXFOCUS_CPU_H
#define PXFOCUS_CPU_H

#include <stdint.h>

namespace pxfocus {

// The row sets a call can take, oldest first; each newer set needs all that
// the older ones need. kC is the plain scalar code, the statement of the
// behaviour; every other set gives the same bytes.
//   kSSE2:   SSE2.
//   kAVX2:   AVX and AVX2 (FMA is never used: results are exact as written).
//   kAVX512: AVX-512 F, DQ, BW and VL at any vector length, with the opmask
//            registers. Rows may use nothing beyond these (no VBMI, IFMA,
//            ...): a row that wants more needs a set of its own here, or a
//            flag of its own as VNNI has (SupportsAvx512Vnni), which picks
//            rows within the AVX-512 table.
enum class Isa { kC = 0, kSSE2 = 1, kAVX2 = 2, kAVX512 = 3 };

constexpr int kIsaCount = 4;
constexpr Isa kAllIsas[kIsaCount] = {Isa::kC, Isa::kSSE2, Isa::kAVX2, Isa::kAVX512};

// One bit per set, for sets of sets such as "what this build has".
constexpr uint32_t IsaBit(Isa isa) { return 1u << static_cast<int>(isa); }

// "C", "SSE2", "AVX2", "AVX512".
const char *IsaName(Isa isa);

// The CPUID words the choice reads. Words of a leaf above max_leaf are
// ignored: a CPU answers such a leaf with another leaf's data.
struct CpuWords {
  uint32_t max_leaf = 0;   // leaf 0, EAX
  uint32_t leaf1_ecx = 0;  // leaf 1
  uint32_t leaf1_edx = 0;
  uint32_t leaf7_ebx = 0;  // leaf 7, subleaf 0
  uint32_t leaf7_ecx = 0;
};

// The bits that decide, by word.
namespace cpuid_bit {
constexpr uint32_t kSse2 = 1u << 26;      // leaf 1 EDX
constexpr uint32_t kOsxsave = 1u << 27;   // leaf 1 ECX: XGETBV works, XCR0 is set by the OS
constexpr uint32_t kAvx = 1u << 28;       // leaf 1 ECX
constexpr uint32_t kAvx2 = 1u << 5;       // leaf 7 EBX
constexpr uint32_t kAvx512F = 1u << 16;   // leaf 7 EBX
constexpr uint32_t kAvx512Dq = 1u << 17;  // leaf 7 EBX
constexpr uint32_t kAvx512Bw = 1u << 30;  // leaf 7 EBX
constexpr uint32_t kAvx512Vl = 1u << 31;  // leaf 7 EBX
constexpr uint32_t kAvx512Vnni = 1u << 11;  // leaf 7 ECX
}  // namespace cpuid_bit

// The register states in XCR0 that the operating system saves on a switch.
namespace xcr0_bit {
constexpr uint64_t kXmm = 1u << 1;       // XMM
constexpr uint64_t kYmm = 1u << 2;       // upper halves of YMM
constexpr uint64_t kOpmask = 1u << 5;    // k0..k7
constexpr uint64_t kZmmHi256 = 1u << 6;  // upper halves of ZMM0..15
constexpr uint64_t kHi16Zmm = 1u << 7;   // ZMM16..31
}  // namespace xcr0_bit

// True when a CPU that reports `words`, under an operating system whose XCR0
// is `xcr0`, runs the set (kC always). XCR0 counts only where OSXSAVE is set.
bool Supports(Isa isa, const CpuWords &words, uint64_t xcr0);

// The newest set in `compiled` (IsaBit per set) that Supports; kC when none.
Isa ChooseIsa(const CpuWords &words, uint64_t xcr0, uint32_t compiled);

// True when the CPU runs kAVX512 (Supports) and has AVX-512 VNNI as well:
// rows built with VNNI besides the AVX-512 flags are taken only then, from
// within the AVX-512 table (the set stays kAVX512).
bool SupportsAvx512Vnni(const CpuWords &words, uint64_t xcr0);

// The sets this build has rows for (kC always).
uint32_t CompiledIsas();
bool IsaCompiled(Isa isa);

// This CPU's words, by CPUID; leaves above the maximum are left 0.
CpuWords ReadCpuWords();

// XCR0 by XGETBV where `words` has OSXSAVE, else 0 (XGETBV would fault).
uint64_t ReadXcr0(const CpuWords &words);

// Supports for this CPU and operating system. Asked anew on every call:
// nothing is cached.
bool CpuSupports(Isa isa);

// The newest set that is both compiled and supported here.
Isa BestIsa();

// SupportsAvx512Vnni for this CPU and operating system, asked anew.
bool CpuSupportsAvx512Vnni();

// The table of rows for `isa` out of one per set, indexed by Isa, nullptr
// where the build has no rows for the set: the set's own table, else the C
// table (its .isa tells which one came back). Never checks the CPU.
template <typename Rows>
const Rows &PickRows(const Rows *const (&tables)[kIsaCount], Isa isa) {
  const int i = static_cast<int>(isa);
  return i > 0 && i < kIsaCount && tables[i] != nullptr ? *tables[i] : *tables[0];
}

// True when every table given sits at the index of its own set.
template <typename Rows>
constexpr bool TablesInPlace(const Rows *const (&tables)[kIsaCount]) {
  for (int i = 0; i < kIsaCount; ++i)
    if (tables[i] != nullptr && tables[i]->isa != static_cast<Isa>(i)) return false;
  return tables[0] != nullptr;
}

}  // namespace pxfocus

// An entry of the tables PickRows takes: the table where the build has rows
// for the set, else nullptr (the table's name need not exist then).
#if defined(PX_ISA_SSE2)
#define PXFOCUS_IF_SSE2(table) table
#else
#define PXFOCUS_IF_SSE2(table) nullptr
#endif
#if defined(PX_ISA_AVX2)
#define PXFOCUS_IF_AVX2(table) table
#else
#define PXFOCUS_IF_AVX2(table) nullptr
#endif
#if defined(PX_ISA_AVX512)
#define PXFOCUS_IF_AVX512(table) table
#else
#define PXFOCUS_IF_AVX512(table) nullptr
#endif

#endif
