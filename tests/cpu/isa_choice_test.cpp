// The choice of instruction set as a function of the CPUID words and XCR0,
// over CPUs and operating systems this machine is not: built once per
// package against that package's core (PX_CPU_NS names its namespace).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu.h"

namespace pxtest {
namespace {

namespace pkg = PX_CPU_NS;
using pkg::CpuWords;
using pkg::Isa;
namespace bit = pkg::cpuid_bit;
namespace xcr0 = pkg::xcr0_bit;

// A CPU with everything the sets read and some neighbours besides (SSE3,
// SSSE3, SSE4.1/4.2, POPCNT, FMA, F16C; SSE; BMI1/2, AVX-512 CD), under an
// operating system that saves x87, XMM, YMM, opmask and both ZMM parts.
constexpr uint32_t kLeaf1Ecx = bit::kOsxsave | bit::kAvx | 1u << 0 | 1u << 9 | 1u << 12 |
                               1u << 19 | 1u << 20 | 1u << 23 | 1u << 29;
constexpr uint32_t kLeaf1Edx = bit::kSse2 | 1u << 25 | 1u << 0;
constexpr uint32_t kAvx512 = bit::kAvx512F | bit::kAvx512Dq | bit::kAvx512Bw | bit::kAvx512Vl;
constexpr uint32_t kLeaf7Ebx = bit::kAvx2 | kAvx512 | 1u << 3 | 1u << 8 | 1u << 28;
constexpr uint64_t kYmmOs = 1u << 0 | xcr0::kXmm | xcr0::kYmm;
constexpr uint64_t kZmmOs = xcr0::kOpmask | xcr0::kZmmHi256 | xcr0::kHi16Zmm;
constexpr uint64_t kAllOs = kYmmOs | kZmmOs;

struct Case {
  const char *what;
  uint32_t max_leaf;
  uint32_t leaf1_ecx, leaf1_edx, leaf7_ebx;
  uint64_t xcr0;
  Isa newest;  // the newest set supported; every older one is too
  uint32_t leaf7_ecx = 0;
  bool avx512_vnni = false;  // SupportsAvx512Vnni
};

constexpr uint32_t kVnni = 1u << 11;  // leaf 7 ECX

const Case kCases[] = {
    {"all present", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kAVX512},
    // The operating system's saved state.
    {"XCR0 without YMM", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs & ~xcr0::kYmm, Isa::kSSE2},
    {"XCR0 without XMM", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs & ~xcr0::kXmm, Isa::kSSE2},
    {"XCR0 x87 and XMM only", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, 0x3, Isa::kSSE2},
    {"XCR0 0", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, 0, Isa::kSSE2},
    {"XCR0 without the AVX-512 states", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kYmmOs, Isa::kAVX2},
    {"XCR0 without opmask", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs & ~xcr0::kOpmask,
     Isa::kAVX2},
    {"XCR0 without ZMM_Hi256", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs & ~xcr0::kZmmHi256,
     Isa::kAVX2},
    {"XCR0 without Hi16_ZMM", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs & ~xcr0::kHi16Zmm,
     Isa::kAVX2},
    // OSXSAVE clear: XCR0 cannot be read, whatever value is passed.
    {"no OSXSAVE", 0xd, kLeaf1Ecx & ~bit::kOsxsave, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kSSE2},
    // The CPU's feature bits.
    {"AVX2 without AVX", 0xd, kLeaf1Ecx & ~bit::kAvx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kSSE2},
    {"AVX without AVX2", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx2, kAllOs, Isa::kSSE2},
    {"AVX-512 without AVX2", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx2, kAllOs,
     Isa::kSSE2},
    {"AVX-512 without F", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx512F, kAllOs,
     Isa::kAVX2},
    {"AVX-512 without DQ", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx512Dq, kAllOs,
     Isa::kAVX2},
    {"AVX-512 without BW", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx512Bw, kAllOs,
     Isa::kAVX2},
    {"AVX-512 without VL", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx512Vl, kAllOs,
     Isa::kAVX2},
    {"no SSE2", 0xd, kLeaf1Ecx, kLeaf1Edx & ~bit::kSse2, kLeaf7Ebx, kAllOs, Isa::kC},
    // Leaves above the maximum answer with another leaf's data: not read.
    {"max leaf 6", 6, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kSSE2},
    {"max leaf 0", 0, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kC},
    // CPUs as they report themselves.
    {"Nehalem", 0xb, 0x009ce3bd, 0xbfebfbff, 0, 0, Isa::kSSE2},
    {"Sandy Bridge", 0xd, 0x1fbae3ff, 0xbfebfbff, 0, 0x7, Isa::kSSE2},
    {"Haswell", 0xd, 0x7ffafbff, 0xbfebfbff, 0x000027ab, 0x7, Isa::kAVX2},
    {"Skylake-SP", 0x16, 0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0xff, Isa::kAVX512},
    {"Skylake-SP, AVX-512 state off", 0x16, 0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x7, Isa::kAVX2},
    {"Knights Landing (F, CD, ER, PF)", 0xd, 0x7ff8f3bf, 0xbfebfbff, 0x1c0d23ab, 0xe7, Isa::kAVX2},
    {"Zen 3", 0x10, 0x7ef8320b, 0x178bfbff, 0x219c97a9, 0x7, Isa::kAVX2},
    {"Zen 4", 0x10, 0x7ef8320b, 0x178bfbff, 0xf1bf97a9, 0xe7, Isa::kAVX512},
    // AVX-512 VNNI (leaf 7 ECX), which counts only where AVX-512 does.
    {"all present, VNNI", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kAVX512, kVnni, true},
    {"all present, every leaf 7 ECX bit", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs,
     Isa::kAVX512, 0xffffffffu, true},
    {"all present, leaf 7 ECX without VNNI", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs,
     Isa::kAVX512, ~kVnni},
    {"VNNI, XCR0 without the AVX-512 states", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kYmmOs,
     Isa::kAVX2, kVnni},
    {"VNNI, AVX-512 without BW", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~bit::kAvx512Bw, kAllOs,
     Isa::kAVX2, kVnni},
    {"VNNI, no OSXSAVE", 0xd, kLeaf1Ecx & ~bit::kOsxsave, kLeaf1Edx, kLeaf7Ebx, kAllOs,
     Isa::kSSE2, kVnni},
    {"VNNI, max leaf 6", 6, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx, kAllOs, Isa::kSSE2, kVnni},
    {"AVX2 and VNNI without AVX-512", 0xd, kLeaf1Ecx, kLeaf1Edx, kLeaf7Ebx & ~kAvx512, kAllOs,
     Isa::kAVX2, kVnni},
};

CpuWords WordsOf(const Case &c) {
  CpuWords w;
  w.max_leaf = c.max_leaf;
  w.leaf1_ecx = c.leaf1_ecx;
  w.leaf1_edx = c.leaf1_edx;
  w.leaf7_ebx = c.leaf7_ebx;
  w.leaf7_ecx = c.leaf7_ecx;
  return w;
}

int Index(Isa isa) { return static_cast<int>(isa); }

TEST(IsaChoice, SupportsEachSetUpToTheNewestTheCaseAllows) {
  for (const Case &c : kCases)
    for (const Isa isa : pkg::kAllIsas)
      EXPECT_EQ(pkg::Supports(isa, WordsOf(c), c.xcr0), Index(isa) <= Index(c.newest))
          << c.what << ": " << pkg::IsaName(isa);
}

// The choice from every set of compiled sets (the C rows are always there):
// the newest compiled one that the case supports.
TEST(IsaChoice, ChoosesTheNewestCompiledAndSupported) {
  for (const Case &c : kCases)
    for (uint32_t compiled = 0; compiled < (1u << pkg::kIsaCount); ++compiled) {
      const uint32_t with_c = compiled | pkg::IsaBit(Isa::kC);
      Isa expected = Isa::kC;
      for (const Isa isa : pkg::kAllIsas)
        if ((with_c & pkg::IsaBit(isa)) != 0 && Index(isa) <= Index(c.newest)) expected = isa;
      EXPECT_EQ(pkg::ChooseIsa(WordsOf(c), c.xcr0, with_c), expected)
          << c.what << ", compiled sets 0x" << std::hex << with_c;
    }
}

// The VNNI flag: AVX-512 VNNI and everything kAVX512 needs.
TEST(IsaChoice, Avx512VnniWhereTheCaseHasItAndAvx512) {
  for (const Case &c : kCases)
    EXPECT_EQ(pkg::SupportsAvx512Vnni(WordsOf(c), c.xcr0), c.avx512_vnni) << c.what;
}

// Bits of leaf 7 ECX (VBMI, VNNI, ...) neither give nor take a set.
TEST(IsaChoice, Leaf7EcxChangesNothing) {
  for (const Case &c : kCases) {
    CpuWords w = WordsOf(c);
    w.leaf7_ecx = 0xffffffffu;
    EXPECT_EQ(pkg::ChooseIsa(w, c.xcr0, ~0u), c.newest) << c.what;
  }
}

TEST(IsaChoice, NamesAndCompiledSets) {
  const char *const names[] = {"C", "SSE2", "AVX2", "AVX512"};
  for (const Isa isa : pkg::kAllIsas) {
    EXPECT_STREQ(pkg::IsaName(isa), names[Index(isa)]);
    EXPECT_EQ(pkg::IsaCompiled(isa), (pkg::CompiledIsas() & pkg::IsaBit(isa)) != 0)
        << pkg::IsaName(isa);
  }
  EXPECT_TRUE(pkg::IsaCompiled(Isa::kC));
#if defined(PX_ISA_SSE2)
  EXPECT_TRUE(pkg::IsaCompiled(Isa::kSSE2));
#else
  EXPECT_FALSE(pkg::IsaCompiled(Isa::kSSE2));
#endif
#if defined(PX_ISA_AVX2)
  EXPECT_TRUE(pkg::IsaCompiled(Isa::kAVX2));
#else
  EXPECT_FALSE(pkg::IsaCompiled(Isa::kAVX2));
#endif
#if defined(PX_ISA_AVX512)
  EXPECT_TRUE(pkg::IsaCompiled(Isa::kAVX512));
#else
  EXPECT_FALSE(pkg::IsaCompiled(Isa::kAVX512));
#endif
  EXPECT_STREQ(pkg::IsaName(static_cast<Isa>(pkg::kIsaCount)), "?");
  EXPECT_FALSE(pkg::Supports(static_cast<Isa>(pkg::kIsaCount), WordsOf(kCases[0]), kAllOs));
}

// The pick out of a package's tables: the set's own table where there is
// one, else the C table, never a neighbour's; an index past the sets is C.
struct FakeRows {
  Isa isa;
};
constexpr FakeRows kFakeC{Isa::kC}, kFakeSSE2{Isa::kSSE2}, kFakeAVX2{Isa::kAVX2},
    kFakeAVX512{Isa::kAVX512};

TEST(IsaChoice, PickRowsTakesTheSetsOwnTableElseC) {
  const FakeRows *const tables[][pkg::kIsaCount] = {
      {&kFakeC, &kFakeSSE2, &kFakeAVX2, &kFakeAVX512},
      {&kFakeC, &kFakeSSE2, &kFakeAVX2, nullptr},
      {&kFakeC, nullptr, &kFakeAVX2, nullptr},
      {&kFakeC, &kFakeSSE2, nullptr, &kFakeAVX512},
      {&kFakeC, nullptr, nullptr, nullptr}};
  for (const auto &t : tables) {
    for (const Isa isa : pkg::kAllIsas) {
      const Isa expected = t[Index(isa)] != nullptr ? isa : Isa::kC;
      EXPECT_EQ(pkg::PickRows(t, isa).isa, expected) << pkg::IsaName(isa);
    }
    EXPECT_EQ(pkg::PickRows(t, static_cast<Isa>(pkg::kIsaCount)).isa, Isa::kC);
    EXPECT_EQ(pkg::PickRows(t, static_cast<Isa>(-1)).isa, Isa::kC);
    EXPECT_TRUE(pkg::TablesInPlace(t));
  }
  const FakeRows *const swapped[pkg::kIsaCount] = {&kFakeC, &kFakeAVX2, &kFakeSSE2, nullptr};
  EXPECT_FALSE(pkg::TablesInPlace(swapped));
  const FakeRows *const without_c[pkg::kIsaCount] = {nullptr, &kFakeSSE2, nullptr, nullptr};
  EXPECT_FALSE(pkg::TablesInPlace(without_c));
}

// This CPU: the set the exports take is compiled and supported, and no
// newer compiled set is supported.
TEST(IsaChoice, ThisCpu) {
  const Isa best = pkg::BestIsa();
  EXPECT_TRUE(pkg::IsaCompiled(best)) << pkg::IsaName(best);
  EXPECT_TRUE(pkg::CpuSupports(best)) << pkg::IsaName(best);
  for (const Isa isa : pkg::kAllIsas) {
    if (Index(isa) > Index(best)) {
      EXPECT_FALSE(pkg::IsaCompiled(isa) && pkg::CpuSupports(isa)) << pkg::IsaName(isa);
    }
  }
  const CpuWords w = pkg::ReadCpuWords();
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_TRUE(pkg::CpuSupports(Isa::kSSE2)) << "x86-64 always has SSE2";
#endif
  if ((w.leaf1_ecx & bit::kOsxsave) == 0) {
    EXPECT_EQ(pkg::ReadXcr0(w), 0u);
  }
  std::printf("CPUID max leaf 0x%x, leaf 1 ECX 0x%08x EDX 0x%08x, leaf 7 EBX 0x%08x, XCR0 0x%llx: %s\n",
              w.max_leaf, w.leaf1_ecx, w.leaf1_edx, w.leaf7_ebx,
              static_cast<unsigned long long>(pkg::ReadXcr0(w)), pkg::IsaName(best));
}

// This CPU's VNNI flag: the table's function of the live words, and never
// without AVX-512.
TEST(IsaChoice, ThisCpuAvx512Vnni) {
  const CpuWords w = pkg::ReadCpuWords();
  EXPECT_EQ(pkg::CpuSupportsAvx512Vnni(), pkg::SupportsAvx512Vnni(w, pkg::ReadXcr0(w)));
  if (pkg::CpuSupportsAvx512Vnni()) {
    EXPECT_TRUE(pkg::CpuSupports(Isa::kAVX512));
  }
}

// Under qemu (PX_QEMU_CPU names the model): the emulated CPU is the one the
// run claims to test, so that SandyBridge really offers AVX without AVX2
// (where taking AVX2 on the AVX bit dies) and Haswell really runs AVX2.
TEST(IsaChoice, EmulatedCpuIsTheModelNamed) {
  const char *model = std::getenv("PX_QEMU_CPU");
  if (model == nullptr) GTEST_SKIP() << "not under qemu";
  struct Model {
    const char *name;
    bool avx;
    Isa newest;
  };
  const Model models[] = {{"qemu64", false, Isa::kSSE2},
                          {"Nehalem", false, Isa::kSSE2},
                          {"SandyBridge", true, Isa::kSSE2},
                          {"Haswell", true, Isa::kAVX2}};
  const Model *m = nullptr;
  for (const Model &candidate : models)
    if (std::strcmp(candidate.name, model) == 0) m = &candidate;
  ASSERT_NE(m, nullptr) << "no expectations for CPU model " << model;
  const CpuWords w = pkg::ReadCpuWords();
  EXPECT_EQ((w.leaf1_ecx & bit::kAvx) != 0, m->avx) << model;
  for (const Isa isa : pkg::kAllIsas)
    EXPECT_EQ(pkg::CpuSupports(isa), Index(isa) <= Index(m->newest))
        << model << ": " << pkg::IsaName(isa);
}

}  // namespace
}  // namespace pxtest
