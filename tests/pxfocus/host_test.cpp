// pxfocus as different hosts use it: loaded by name, called with a 4-byte
// aligned stack, called with another floating-point state in force.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "focus_test_util.h"
#include "px_fpstate.h"
#include "px_library.h"
#include "px_stackcall.h"
#include "pxfocus.h"

namespace pxtest {
namespace {

constexpr uint8_t kFill = 7;

// Three pixels take 12 of the 16 bytes, and the tail holds 7. A blur that ran turns it into 255,
// so it differs from a refused call even when the colours come out the same.
TestImage ThreeGreys() { return pxtest::Line({Grey(0), Grey(90), Grey(180)}, false, 16, kFill); }

// The blur's result on ThreeGreys(): the given colours, 255 elsewhere.
std::vector<uint8_t> Blurred(const std::vector<int> &greys) {
  TestImage img = ThreeGreys();
  std::vector<Bgr> colours;
  for (int v : greys) colours.push_back(Grey(v));
  return pxtest::BlurredStorage(img.Bytes(), img, colours);
}

// Calls whose floating-point work would differ, trap or read a denormal as 0
// in a host's state, each with its expected bytes.
struct FpProbe {
  float sigma;
  std::vector<uint8_t> expected;
};

std::vector<FpProbe> FpProbes() {
  const std::vector<uint8_t> untouched = ThreeGreys().Bytes();
  // The list is built while the host's state is in force, so its greys are integer constants that
  // no rounding mode can shift. For sigma 1, pixel 0 gives 90 * 154 / 282 = 49. If 1e-45 were read
  // as 0, the call would leave the tail at 7 and fail the comparison.
  return {
      FpProbe{2.5f, Blurred({99, 74, 76})},
      FpProbe{1.0f, Blurred({49, 90, 106})},
      FpProbe{1e-30f, Blurred({0, 90, 180})},  // (2 sigma) sigma is 0
      FpProbe{1e-45f, Blurred({0, 90, 180})},  // a denormal, not 0
      FpProbe{std::numeric_limits<float>::quiet_NaN(), untouched},
      FpProbe{1e30f, untouched},  // no 32-bit radius
  };
}

// Runs every probe and f_USM's worked example; failures are reported here.
void RunProbes() {
  for (const FpProbe &p : FpProbes()) {
    TestImage img = ThreeGreys();
    EXPECT_EQ(f_FastGaussFilter(img.image(), 3, 1, 16, p.sigma), 0);
    EXPECT_EQ(FirstDifference(p.expected, img.Bytes()), "") << "sigma " << p.sigma;
  }
  TestImage img = ThreeGreys();
  // With the blurred greys 49, 90, 106, the last pixel gains its whole difference: 180 + (180 -
  // 106) = 254. The first would fall below 0 and stays at 0.
  EXPECT_EQ(f_USM(img.image(), 3, 1, 16, 1, 100, 0), 0);
  EXPECT_EQ(img.Get(0, 0), Grey(0));
  EXPECT_EQ(img.Get(1, 0), Grey(90));
  EXPECT_EQ(img.Get(2, 0), Grey(254));
}

class HostFpState : public ::testing::TestWithParam<pxtest::HostState> {};

TEST_P(HostFpState, SameBytesAndStateRestored) {
  const pxtest::HostState h = GetParam();
  // The checks run inside the host's state too; comparing the state afterwards catches a call that
  // changes it without putting it back.
  const pxtest::FpRun run = pxtest::RunWithFpState(h.x87_control, h.mxcsr, [] { RunProbes(); });
  EXPECT_EQ(run.after, run.before);
}

INSTANTIATE_TEST_SUITE_P(States, HostFpState, ::testing::ValuesIn(pxtest::HostStates()));

#if defined(__GLIBC__)
// Standard fenv has no way to enable traps, but glibc adds one, hence the guard. An operation that
// raises one of these exceptions then ends the test with a signal instead of a wrong byte.
TEST(Host, RoundingAndTrapsSetThroughFenv) {
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  const pxtest::FenvState after = pxtest::RunWithFenv(FE_DOWNWARD, traps, [&] {
    RunProbes();
  });
  EXPECT_EQ(after, (pxtest::FenvState{FE_DOWNWARD, traps, 0}));
}
#endif

TEST(Host, LoadsByNameAndFindsThePlainExports) {
  pxtest::Library lib(pxtest::LibraryFileName("pxfocus"));
  // Stops here if loading failed, before any symbol is looked up. The pointers below are valid
  // only while the library stays loaded.
  ASSERT_TRUE(lib.loaded()) << lib.error();
  auto blur = reinterpret_cast<f_FastGaussFilter_fn>(lib.Symbol("f_FastGaussFilter"));
  auto usm = reinterpret_cast<f_USM_fn>(lib.Symbol("f_USM"));
  ASSERT_NE(blur, nullptr);
  ASSERT_NE(usm, nullptr);

  TestImage blurred = ThreeGreys();
  EXPECT_EQ(blur(blurred.image(), 3, 1, 16, 1.0f), 0);
  EXPECT_EQ(FirstDifference(Blurred({49, 90, 106}), blurred.Bytes()), "");

  TestImage sharpened = ThreeGreys();
  // The differences from the blur are 49, 0 and 74, so threshold 50 marks only the last pixel.
  // Blurring that mask leaves 255 * 128 / 282 = 115 there, and 180 + 74 * 115 / 255 gives 213.
  EXPECT_EQ(usm(sharpened.image(), 3, 1, 16, 1, 100, 50), 0);
  EXPECT_EQ(sharpened.Get(2, 0), Grey(213));
}

TEST(Host, CallsWithStackAlignedTo4Only) {
  if (!pxtest::kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  // The four offsets cover every 4-byte position within a 16-byte alignment unit.
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    TestImage img = ThreeGreys();
    // The address fits in 32 bits only because the skip above has ended the test elsewhere.
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(img.image()));
    const float sigma = 2.5f;
    uint32_t sigma_bits;
    std::memcpy(&sigma_bits, &sigma, sizeof sigma_bits);
    // Each argument is one stack word, so sigma goes in as its bit pattern; converting the value
    // would pass 2.
    const uint32_t blur_args[] = {address, 3, 1, 16, sigma_bits};
    EXPECT_EQ(pxtest::CallWithStackOffset(reinterpret_cast<const void *>(&f_FastGaussFilter),
                                          blur_args, 5, offset),
              0u);
    EXPECT_EQ(FirstDifference(Blurred({99, 74, 76}), img.Bytes()), "") << "offset " << offset;

    TestImage sharp = ThreeGreys();
    // Threshold 49 also marks the first pixel. The last one reads it through the wrapped edge, so
    // its mask is 255 * 205 / 282 = 185 and the result 233, not 213.
    const uint32_t usm_args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sharp.image())),
                                 3, 1, 16, 1, 100, 49};
    EXPECT_EQ(
        pxtest::CallWithStackOffset(reinterpret_cast<const void *>(&f_USM), usm_args, 7, offset),
        0u);
    EXPECT_EQ(sharp.Get(0, 0), Grey(0)) << "offset " << offset;
    EXPECT_EQ(sharp.Get(1, 0), Grey(90)) << "offset " << offset;
    EXPECT_EQ(sharp.Get(2, 0), Grey(233)) << "offset " << offset;
  }
}

}  // namespace
}  // namespace pxtest
