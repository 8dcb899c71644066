// A heap block that cannot be obtained: built with the test allocator, each
// allocation of a call is made to fail in turn. The call returns 0, the
// caller's buffer keeps every byte, and every block obtained is released.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "focus_test_util.h"
#include "pxfocus.h"

namespace pxtest {
namespace {

struct CallCase {
  std::string name;
  int allocations;  // blocks a successful call obtains
  std::function<int32_t(TestImage &)> call;
};

void PrintTo(const CallCase &c, std::ostream *os) { *os << c.name; }

class AllocationFailure : public ::testing::TestWithParam<CallCase> {};

TEST_P(AllocationFailure, LeavesTheBufferAndLeaksNothing) {
  const CallCase &c = GetParam();

  // The call obtains this many blocks and releases them all.
  TestImage reference(5, 4, 24, 7);
  pxtest::FillPattern(reference, 51);
  const std::vector<uint8_t> original = reference.Bytes();
  pxtest::ResetAllocations(0);
  EXPECT_EQ(c.call(reference), 0);
  ASSERT_EQ(pxtest::AllocationCount(), c.allocations);
  EXPECT_EQ(pxtest::LiveBlocks(), 0);
  ASSERT_NE(FirstDifference(original, reference.Bytes()), "")
      << "the call changes nothing even when it succeeds";

  for (int n = 1; n <= c.allocations; ++n) {
    TestImage img(5, 4, 24, 7);
    pxtest::FillPattern(img, 51);
    pxtest::ResetAllocations(n);
    EXPECT_EQ(c.call(img), 0) << "allocation " << n << " failed";
    EXPECT_EQ(FirstDifference(original, img.Bytes()), "") << "allocation " << n << " failed";
    EXPECT_EQ(pxtest::LiveBlocks(), 0) << "allocation " << n << " failed";
  }
  pxtest::ResetAllocations(0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AllocationFailure,
    ::testing::Values(
        // 4 rows, radius 2: a block of the horizontally blurred rows and
        // one row extended by the edge rule.
        CallCase{"blur", 2,
                 [](TestImage &img) {
                   return f_FastGaussFilter(img.image(), img.width(), img.height(),
                                            img.stride(), 2.0f);
                 }},
        // Threshold 0 marks every byte, so the mask needs no blur: a blurred
        // row, the mask's row, and the blur's two.
        CallCase{"usm", 4,
                 [](TestImage &img) {
                   return f_USM(img.image(), img.width(), img.height(), img.stride(), 2, 150,
                                0);
                 }}),
    [](const ::testing::TestParamInfo<CallCase> &p) { return p.param.name; });

}  // namespace
}  // namespace pxtest
