// The instruction sets a test, fuzz target or benchmark runs a package's
// rows with. Each package's cpu.h names its sets (Isa, kAllIsas, IsaName),
// says which the build has and this CPU runs (IsaCompiled, CpuSupports), and
// its table file hands out the rows (RowsFor); PXTEST_ISA_PACKAGE gathers
// these for one package, and the functions below walk them. A set that a
// package's cpu.h adds is then run everywhere without another edit.
//
// A set this build has and this CPU runs must come back from RowsFor as its
// own table: a quiet fallback to another set's rows would leave its rows
// unchecked, so that is a fault, never a skip. A set the build lacks, or
// this CPU, is not run and is named as such.
//
// No GoogleTest here: the fuzz targets and the benchmarks use it too
// (px_isa_test.h has the GoogleTest fixture over it).
#ifndef PX_TESTS_ISA_SUITE_H
#define PX_TESTS_ISA_SUITE_H

#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

// Declares struct `Package`, the view of namespace `ns`'s sets and tables
// that the functions below take, e.g. PXTEST_ISA_PACKAGE(HueSets, pxhue).
#define PXTEST_ISA_PACKAGE(Package, ns)                                                  \
  struct Package {                                                                       \
    using Isa = ns::Isa;                                                                 \
    using Rows = std::remove_cv_t<std::remove_reference_t<decltype(ns::RowsFor(Isa::kC))>>; \
    static constexpr const char *kName = #ns;                                            \
    static std::vector<Isa> All() {                                                      \
      return std::vector<Isa>(std::begin(ns::kAllIsas), std::end(ns::kAllIsas));        \
    }                                                                                    \
    static const char *IsaName(Isa isa) { return ns::IsaName(isa); }                    \
    static bool Compiled(Isa isa) { return ns::IsaCompiled(isa); }                       \
    static bool Supported(Isa isa) { return ns::CpuSupports(isa); }                      \
    static const Rows &RowsFor(Isa isa) { return ns::RowsFor(isa); }                     \
  }

namespace pxtest {

// Why a set runs here or not.
enum class IsaState { kRuns, kNotBuilt, kNotOnThisCpu };

template <typename P>
IsaState StateOf(typename P::Isa isa) {
  if (!P::Compiled(isa)) return IsaState::kNotBuilt;
  if (!P::Supported(isa)) return IsaState::kNotOnThisCpu;
  return IsaState::kRuns;
}

// "SSE2 not built", "AVX2 not on this CPU", or "SSE2 runs".
template <typename P>
std::string StateText(typename P::Isa isa) {
  switch (StateOf<P>(isa)) {
    case IsaState::kNotBuilt: return std::string(P::IsaName(isa)) + " not built";
    case IsaState::kNotOnThisCpu: return std::string(P::IsaName(isa)) + " not on this CPU";
    case IsaState::kRuns: break;
  }
  return std::string(P::IsaName(isa)) + " runs";
}

// "" when RowsFor(isa) is the table of `isa` itself, else what it is. Only
// a set that runs here must have its own table.
template <typename P>
std::string TableFault(typename P::Isa isa) {
  const typename P::Isa got = P::RowsFor(isa).isa;
  if (got == isa) return "";
  return std::string(P::kName) + ": the rows asked for " + P::IsaName(isa) +
         " are the table of " + P::IsaName(got);
}

// Every set the package names, the plain one (kC) first.
template <typename P>
std::vector<typename P::Isa> DeclaredIsas() {
  return P::All();
}

// Every set the package names but the plain one: the sets whose rows are
// compared with the plain rows.
template <typename P>
std::vector<typename P::Isa> DeclaredVectorIsas() {
  std::vector<typename P::Isa> isas;
  for (const typename P::Isa isa : P::All())
    if (isa != P::Isa::kC) isas.push_back(isa);
  return isas;
}

// One set that runs here, with its table.
template <typename P>
struct RunnableSet {
  typename P::Isa isa;
  const typename P::Rows *rows;
  const char *name() const { return P::IsaName(isa); }
};

// The sets this build has and this CPU runs, in the package's order (the
// plain one first, unless `with_plain` is false), each with its table.
// fault(message) is called for each one whose table is another set's (and
// the set is still listed, so that the caller's checks fail on it too).
template <typename P, typename Fault>
std::vector<RunnableSet<P>> RunnableSets(Fault &&fault, bool with_plain = true) {
  std::vector<RunnableSet<P>> sets;
  for (const typename P::Isa isa : P::All()) {
    if (!with_plain && isa == P::Isa::kC) continue;
    if (StateOf<P>(isa) != IsaState::kRuns) continue;
    const std::string bad = TableFault<P>(isa);
    if (!bad.empty()) fault(bad);
    sets.push_back(RunnableSet<P>{isa, &P::RowsFor(isa)});
  }
  return sets;
}

// The sets this build has but this CPU lacks, which are not run: their
// names, ", " between them; "" when every built set runs.
template <typename P>
std::string BuiltButNotRun() {
  std::string names;
  for (const typename P::Isa isa : P::All())
    if (StateOf<P>(isa) == IsaState::kNotOnThisCpu)
      names += (names.empty() ? "" : ", ") + std::string(P::IsaName(isa));
  return names;
}

}  // namespace pxtest

#endif
