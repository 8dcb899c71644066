// A GoogleTest fixture over one package's instruction sets (px_isa_suite.h):
// a test written once with TEST_P runs on every set the package names, each
// instance named after its set. A set the build or this CPU lacks is
// skipped with its name and why; one that runs here but hands back another
// set's table fails.
//
//   PXTEST_ISA_PACKAGE(HueSets, pxhue);
//   using HuePath = pxtest::IsaTest<HueSets>;
//   PXTEST_INSTANTIATE_VECTOR_ISAS(HuePath, HueSets);   // all but kC
//   TEST_P(HuePath, Something) { ... Rows() ... RowsC() ... }
#ifndef PX_TESTS_ISA_TEST_H
#define PX_TESTS_ISA_TEST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "px_isa_suite.h"

namespace pxtest {

template <typename P>
class IsaTest : public ::testing::TestWithParam<typename P::Isa> {
 protected:
  void SetUp() override {
    if (StateOf<P>(this->GetParam()) != IsaState::kRuns)
      GTEST_SKIP() << StateText<P>(this->GetParam());
    const std::string fault = TableFault<P>(this->GetParam());
    ASSERT_TRUE(fault.empty()) << fault;
  }

  typename P::Isa isa() const { return this->GetParam(); }
  const char *IsaName() const { return P::IsaName(this->GetParam()); }
  // The rows of the set under test, and the plain rows they are held to.
  const typename P::Rows &Rows() const { return P::RowsFor(this->GetParam()); }
  static const typename P::Rows &RowsC() { return P::RowsFor(P::Isa::kC); }
};

template <typename P>
std::string IsaParamName(const ::testing::TestParamInfo<typename P::Isa> &info) {
  return P::IsaName(info.param);
}

// The sets that run here, the plain one first, for a test that loops over
// them itself: a set that hands back another set's table is a failure, and
// each set the build has but this CPU lacks is named on the standard output
// as not run.
template <typename P>
std::vector<RunnableSet<P>> CheckedRunnableSets(bool with_plain = true) {
  const std::string not_run = BuiltButNotRun<P>();
  if (!not_run.empty()) std::printf("%s: not run on this CPU: %s\n", P::kName, not_run.c_str());
  return RunnableSets<P>([](const std::string &fault) { ADD_FAILURE() << fault; }, with_plain);
}

}  // namespace pxtest

// Instantiates an IsaTest fixture over every set the package names but the
// plain one (the sets compared with it), or over all of them.
#define PXTEST_INSTANTIATE_VECTOR_ISAS(Fixture, Package)                           \
  INSTANTIATE_TEST_SUITE_P(Isas, Fixture,                                          \
                           ::testing::ValuesIn(::pxtest::DeclaredVectorIsas<Package>()), \
                           ::pxtest::IsaParamName<Package>)
#define PXTEST_INSTANTIATE_ALL_ISAS(Fixture, Package)                                        \
  INSTANTIATE_TEST_SUITE_P(Isas, Fixture, ::testing::ValuesIn(::pxtest::DeclaredIsas<Package>()), \
                           ::pxtest::IsaParamName<Package>)

#endif
