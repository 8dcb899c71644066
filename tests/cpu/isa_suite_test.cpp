// The test helpers every path test, fuzz target and benchmark stands on: the
// suite of runnable instruction sets over a package whose sets, build and
// CPU the test sets itself, the colour-byte map and the first-difference
// report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "px_bytes.h"
#include "px_isa_suite.h"

// A package as cpu.h and the table file describe one, with what the build
// has, what the CPU runs and which table each set hands back set by a test.
namespace fakepkg {

enum class Isa { kC = 0, kSSE2 = 1, kAVX2 = 2, kAVX512 = 3 };
constexpr Isa kAllIsas[] = {Isa::kC, Isa::kSSE2, Isa::kAVX2, Isa::kAVX512};

struct Rows {
  Isa isa;
};

bool compiled[4] = {true, true, true, false};
bool supported[4] = {true, true, false, false};
Rows tables[4] = {{Isa::kC}, {Isa::kSSE2}, {Isa::kAVX2}, {Isa::kAVX512}};

const char *IsaName(Isa isa) {
  static const char *const kNames[] = {"C", "SSE2", "AVX2", "AVX512"};
  return kNames[static_cast<int>(isa)];
}
bool IsaCompiled(Isa isa) { return compiled[static_cast<int>(isa)]; }
bool CpuSupports(Isa isa) { return isa == Isa::kC || supported[static_cast<int>(isa)]; }
const Rows &RowsFor(Isa isa) { return tables[static_cast<int>(isa)]; }

}  // namespace fakepkg

namespace pxtest {
namespace {

PXTEST_ISA_PACKAGE(FakeSets, fakepkg);
using fakepkg::Isa;

// Each case: what the build has and the CPU runs, and which set's table each
// set hands back; then the sets that run, the faults and what is named as
// not run.
struct SuiteCase {
  const char *name;
  bool compiled[4], supported[4];
  Isa table_of[4];
  std::string runs;      // names, space-separated
  size_t faults;         // sets that run with another set's table
  std::string not_run;   // BuiltButNotRun
};

std::string Names(const std::vector<RunnableSet<FakeSets>> &sets) {
  std::string names;
  for (const auto &set : sets) names += (names.empty() ? "" : " ") + std::string(set.name());
  return names;
}

TEST(IsaSuite, RunsTheBuiltAndSupportedSetsAndFailsOnAForeignTable) {
  const Isa C = Isa::kC, S = Isa::kSSE2, A = Isa::kAVX2, Z = Isa::kAVX512;
  const SuiteCase kCases[] = {
      {"all built, AVX2 missing on the CPU", {1, 1, 1, 0}, {1, 1, 0, 0}, {C, S, A, Z},
       "C SSE2", 0, "AVX2"},
      {"every set runs", {1, 1, 1, 1}, {1, 1, 1, 1}, {C, S, A, Z}, "C SSE2 AVX2 AVX512", 0, ""},
      {"AVX2 built and run but falls back to C", {1, 1, 1, 0}, {1, 1, 1, 0}, {C, S, C, Z},
       "C SSE2 AVX2", 1, ""},
      // A set that does not run here may hand back any table: it is not used.
      {"a fallback where the CPU lacks the set", {1, 1, 1, 1}, {1, 1, 0, 0}, {C, S, C, C},
       "C SSE2", 0, "AVX2, AVX512"},
      {"only the plain rows built", {1, 0, 0, 0}, {1, 1, 1, 1}, {C, C, C, C}, "C", 0, ""},
      {"AVX-512 handing back AVX2's table", {1, 1, 1, 1}, {1, 1, 1, 1}, {C, S, A, A},
       "C SSE2 AVX2 AVX512", 1, ""},
  };
  for (const SuiteCase &c : kCases) {
    for (int i = 0; i < 4; ++i) {
      fakepkg::compiled[i] = c.compiled[i];
      fakepkg::supported[i] = c.supported[i];
      fakepkg::tables[i].isa = c.table_of[i];
    }
    std::vector<std::string> faults;
    const auto sets =
        RunnableSets<FakeSets>([&](const std::string &fault) { faults.push_back(fault); });
    EXPECT_EQ(Names(sets), c.runs) << c.name;
    EXPECT_EQ(faults.size(), c.faults) << c.name;
    for (const std::string &f : faults)
      EXPECT_NE(f.find("are the table of"), std::string::npos) << c.name << ": " << f;
    EXPECT_EQ(BuiltButNotRun<FakeSets>(), c.not_run) << c.name;
    // Without the plain set: the same list less C.
    const auto vector_sets = RunnableSets<FakeSets>([](const std::string &) {}, false);
    EXPECT_EQ(Names(vector_sets), c.runs == "C" ? "" : c.runs.substr(2)) << c.name;
    for (const auto &set : sets) EXPECT_EQ(set.rows, &fakepkg::tables[static_cast<int>(set.isa)]);
  }
}

TEST(IsaSuite, NamesWhyASetDoesNotRun) {
  for (int i = 0; i < 4; ++i) fakepkg::tables[i].isa = static_cast<Isa>(i);
  fakepkg::compiled[2] = true;
  fakepkg::supported[2] = false;
  fakepkg::compiled[3] = false;
  EXPECT_EQ(StateOf<FakeSets>(Isa::kC), IsaState::kRuns);
  EXPECT_EQ(StateText<FakeSets>(Isa::kAVX2), "AVX2 not on this CPU");
  EXPECT_EQ(StateText<FakeSets>(Isa::kAVX512), "AVX512 not built");
  EXPECT_EQ(TableFault<FakeSets>(Isa::kSSE2), "");
  fakepkg::tables[1].isa = Isa::kC;
  EXPECT_EQ(TableFault<FakeSets>(Isa::kSSE2),
            "fakepkg: the rows asked for SSE2 are the table of C");
  EXPECT_EQ(DeclaredVectorIsas<FakeSets>().size(), 3u);
  EXPECT_EQ(DeclaredIsas<FakeSets>().front(), Isa::kC);
}

// Rows that overlap, run backwards or leave gaps: which bytes are colour
// bytes, and whether any falls outside the block.
TEST(Bytes, ColourBytesOfEveryLayout) {
  struct Case {
    const char *name;
    ImageLayout layout;
    size_t size;
    std::string colour;  // one character per byte: c colour, . not
    bool outside;
  };
  const Case kCases[] = {
      {"one row of two", {0, 2, 1, 8}, 8, "ccc.ccc.", false},
      {"padded rows", {1, 1, 2, 6}, 12, ".ccc...ccc..", false},
      {"upside down", {5, 1, 2, -5}, 9, "ccc..ccc.", false},
      {"half a pixel apart", {0, 1, 2, 2}, 6, "ccccc.", false},
      {"the same row twice", {0, 1, 3, 0}, 4, "ccc.", false},
      {"past the end", {0, 2, 1, 8}, 6, "ccc.cc", true},
      {"no pixels", {0, 0, 3, 4}, 4, "....", false},
  };
  for (const Case &c : kCases) {
    bool outside = false;
    const std::vector<bool> mask = ColourBytes(c.layout, c.size, &outside);
    std::string got;
    for (const bool b : mask) got += b ? 'c' : '.';
    EXPECT_EQ(got, c.colour) << c.name;
    EXPECT_EQ(outside, c.outside) << c.name;
  }
}

// The report names the first byte that differs, where it lies, both values
// and how many differ; nothing when the blocks are equal.
TEST(Bytes, FirstDifferenceSaysWhereAndHowMany) {
  const std::vector<uint8_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const char *name;
    std::vector<uint8_t> got;
    std::string report;
  };
  const ImageLayout two_rows{1, 2, 2, 6};  // pixels at 1..4 and 7..10, row 1 at 7
  const Case kCases[] = {
      {"equal", want, ""},
      {"a colour byte of row 1",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 11, 12},
       "SSE2, 2 x 2, b 1: byte 9 (pixel 0 of row 1, its byte 2) is 99, expected 10; the pixel "
       "(8,9,99,11), expected (8,9,10,11); 1 byte differs"},
      {"padding and byte 3",
       {0, 2, 3, 4, 0, 6, 7, 8, 9, 10, 11, 12},
       "SSE2, 2 x 2, b 1: byte 0 (no pixel's) is 0, expected 1; 2 bytes differ"},
      {"a shorter block", {1, 2, 3}, "SSE2, 2 x 2, b 1: 3 bytes, expected 12"},
  };
  for (const Case &c : kCases)
    EXPECT_EQ(FirstDifference(want, c.got, two_rows, {"SSE2", "2 x 2", "b 1"}), c.report)
        << c.name;
  EXPECT_EQ(FirstDifference(want, kCases[1].got),
            "byte 9 is 99, expected 10; 1 byte differs");
}

}  // namespace
}  // namespace pxtest
