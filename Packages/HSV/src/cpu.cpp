// The choice of instruction set from the CPUID words and XCR0, and the
// reading of those from this CPU, asked on each call; the library keeps no
// state.
#include "cpu.h"

namespace pxhue {
namespace {

// What a set needs: these bits set in each word (a leaf above the maximum
// reads as 0) and these register states saved by the operating system.
struct Needs {
  uint32_t leaf1_ecx, leaf1_edx, leaf7_ebx, leaf7_ecx;
  uint64_t xcr0;
};

using namespace cpuid_bit;
using namespace xcr0_bit;

constexpr uint32_t kAvxCpu = kOsxsave | kAvx;
constexpr uint64_t kYmmState = kXmm | kYmm;
constexpr uint32_t kAvx512Cpu = kAvx512F | kAvx512Dq | kAvx512Bw | kAvx512Vl;
constexpr uint64_t kZmmState = kOpmask | kZmmHi256 | kHi16Zmm;

// Indexed by Isa.
constexpr Needs kNeeds[kIsaCount] = {
    {0, 0, 0, 0, 0},                                                // C
    {0, kSse2, 0, 0, 0},                                            // SSE2
    {kAvxCpu, kSse2, kAvx2, 0, kYmmState},                          // AVX2
    {kAvxCpu, kSse2, kAvx2 | kAvx512Cpu, 0, kYmmState | kZmmState},  // AVX512
};

constexpr bool Includes(const Needs &newer, const Needs &older) {
  return (newer.leaf1_ecx & older.leaf1_ecx) == older.leaf1_ecx &&
         (newer.leaf1_edx & older.leaf1_edx) == older.leaf1_edx &&
         (newer.leaf7_ebx & older.leaf7_ebx) == older.leaf7_ebx &&
         (newer.leaf7_ecx & older.leaf7_ecx) == older.leaf7_ecx &&
         (newer.xcr0 & older.xcr0) == older.xcr0;
}

constexpr bool EachSetNeedsTheOlder() {
  for (int i = 1; i < kIsaCount; ++i)
    if (!Includes(kNeeds[i], kNeeds[i - 1])) return false;
  return true;
}
static_assert(EachSetNeedsTheOlder(), "a set runs only where every older set runs");

constexpr const char *kNames[kIsaCount] = {"C", "SSE2", "AVX2", "AVX512"};

constexpr uint32_t kCompiled = IsaBit(Isa::kC)
#if defined(PX_ISA_SSE2)
                               | IsaBit(Isa::kSSE2)
#endif
#if defined(PX_ISA_AVX2)
                               | IsaBit(Isa::kAVX2)
#endif
#if defined(PX_ISA_AVX512)
                               | IsaBit(Isa::kAVX512)
#endif
    ;

bool Has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

bool InRange(Isa isa) { return static_cast<int>(isa) >= 0 && static_cast<int>(isa) < kIsaCount; }

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegs r;
  // ebx may be the PIC register on i386: saved around cpuid by hand.
  __asm__ __volatile__(
#if defined(__i386__)
      "xchgl %%ebx, %1\n\tcpuid\n\txchgl %%ebx, %1"
      : "=a"(r.eax), "=&r"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
#else
      "cpuid"
      : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
#endif
      : "a"(leaf), "c"(subleaf));
  return r;
}

}  // namespace

const char *IsaName(Isa isa) { return InRange(isa) ? kNames[static_cast<int>(isa)] : "?"; }

bool Supports(Isa isa, const CpuWords &words, uint64_t xcr0) {
  if (!InRange(isa)) return false;
  const Needs &needs = kNeeds[static_cast<int>(isa)];
  // Without OSXSAVE there is no XCR0 to trust: no state beyond the legacy
  // ones counts as saved.
  const uint64_t saved = Has(words.leaf1_ecx, kOsxsave) ? xcr0 : 0;
  const bool leaf1 = words.max_leaf >= 1, leaf7 = words.max_leaf >= 7;
  return Has(leaf1 ? words.leaf1_ecx : 0, needs.leaf1_ecx) &&
         Has(leaf1 ? words.leaf1_edx : 0, needs.leaf1_edx) &&
         Has(leaf7 ? words.leaf7_ebx : 0, needs.leaf7_ebx) &&
         Has(leaf7 ? words.leaf7_ecx : 0, needs.leaf7_ecx) && (saved & needs.xcr0) == needs.xcr0;
}

Isa ChooseIsa(const CpuWords &words, uint64_t xcr0, uint32_t compiled) {
  for (int i = kIsaCount - 1; i > 0; --i) {
    const Isa isa = static_cast<Isa>(i);
    if ((compiled & IsaBit(isa)) != 0 && Supports(isa, words, xcr0)) return isa;
  }
  return Isa::kC;
}

// Supports for kAVX512 needs leaf 7, so its ECX is read only where it is
// there.
bool SupportsAvx512Vnni(const CpuWords &words, uint64_t xcr0) {
  return Supports(Isa::kAVX512, words, xcr0) && Has(words.leaf7_ecx, kAvx512Vnni);
}

uint32_t CompiledIsas() { return kCompiled; }

bool IsaCompiled(Isa isa) { return InRange(isa) && (kCompiled & IsaBit(isa)) != 0; }

CpuWords ReadCpuWords() {
  CpuWords words;
  words.max_leaf = Cpuid(0, 0).eax;
  if (words.max_leaf >= 1) {
    const CpuidRegs leaf1 = Cpuid(1, 0);
    words.leaf1_ecx = leaf1.ecx;
    words.leaf1_edx = leaf1.edx;
  }
  if (words.max_leaf >= 7) {
    const CpuidRegs leaf7 = Cpuid(7, 0);
    words.leaf7_ebx = leaf7.ebx;
    words.leaf7_ecx = leaf7.ecx;
  }
  return words;
}

uint64_t ReadXcr0(const CpuWords &words) {
  if (!Has(words.leaf1_ecx, kOsxsave)) return 0;
  uint32_t eax, edx;
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));  // xgetbv
  return (uint64_t{edx} << 32) | eax;
}

bool CpuSupports(Isa isa) {
  const CpuWords words = ReadCpuWords();
  return Supports(isa, words, ReadXcr0(words));
}

bool CpuSupportsAvx512Vnni() {
  const CpuWords words = ReadCpuWords();
  return SupportsAvx512Vnni(words, ReadXcr0(words));
}

Isa BestIsa() {
  const CpuWords words = ReadCpuWords();
  return ChooseIsa(words, ReadXcr0(words), kCompiled);
}

}  // namespace pxhue
