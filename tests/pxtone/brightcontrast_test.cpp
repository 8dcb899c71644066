// f_BrightContrast through the built library, as a host calls it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "pxtone.h"
#include "px_fpstate.h"
#include "px_image.h"
#include "px_library.h"
#include "px_stackcall.h"

namespace pxtest {
namespace {

constexpr uint8_t kAlpha = 0x5A;

// A single row of pixels, packed, alpha kAlpha.
TestImage Row(const std::vector<Bgr> &pixels) { return pxtest::Row(pixels, kAlpha); }

int32_t Adjust(TestImage &img, int32_t brightness, int32_t contrast) {
  return f_BrightContrast(img.image(), img.width(), img.height(), img.stride(), brightness,
                          contrast);
}

struct PixelCase {
  Bgr in;
  int32_t brightness, contrast;
  Bgr out;
};

std::ostream &operator<<(std::ostream &os, const PixelCase &c) {
  return os << "(" << int{c.in.B} << "," << int{c.in.G} << "," << int{c.in.R} << ") b "
            << c.brightness << " c " << c.contrast;
}

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, GivesExpectedBytes) {
  const PixelCase &c = GetParam();
  TestImage img = Row({c.in});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, c.brightness, c.contrast), 0);
  EXPECT_EQ(img.Get(0, 0), c.out) << "got (" << int{img.Get(0, 0).B} << ","
                                  << int{img.Get(0, 0).G} << "," << int{img.Get(0, 0).R} << ")";
  ExpectOnlyColoursChanged(before, img);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePixel,
    ::testing::Values(
        // Luminance weights by byte: contrast -100 turns the pixel into M.
        PixelCase{{255, 0, 0}, 0, -100, {29, 29, 29}},
        PixelCase{{0, 255, 0}, 0, -100, {149, 149, 149}},
        PixelCase{{0, 0, 255}, 0, -100, {76, 76, 76}},
        PixelCase{{0, 0, 255}, 10, -100, {86, 86, 86}},
        PixelCase{{0, 0, 255}, 0, -150, {76, 76, 76}},  // clamped to -100
        // Pure brightness shifts, clamped both ways; 150 acts as 100.
        PixelCase{{10, 200, 30}, 60, 0, {70, 255, 90}},
        PixelCase{{10, 200, 30}, -100, 0, {0, 100, 0}},
        PixelCase{{10, 200, 30}, 150, 0, {110, 255, 130}},
        PixelCase{{10, 200, 30}, -1000, 0, {0, 100, 0}},
        PixelCase{{10, 200, 30}, 0, 0, {10, 200, 30}},
        // Single precision: exact arithmetic would give other bytes.
        PixelCase{{110, 100, 97}, 0, 90, {199, 100, 70}},
        PixelCase{{151, 178, 98}, 0, 47, {151, 201, 50}},
        PixelCase{{28, 88, 196}, 0, -40, {61, 98, 162}}));

TEST(BrightContrast, ZeroSettingsKeepEveryByte) {
  TestImage img(7, 5, 7 * 4 + 8, 0);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      img.Set(x, y, Bgr{static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 51),
                        static_cast<uint8_t>(255 - x * y * 7)});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, 0, 0), 0);
  EXPECT_EQ(FirstDifference(before, img.Bytes(), img.layout(), {"", "7 x 5", "b 0 c 0"}), "");
}

TEST(BrightContrast, TwoPixelRowMeanIsTruncated) {
  TestImage low = Row({Grey(0), Grey(255)});  // M = 255 / 2 = 127
  Adjust(low, 10, -100);
  EXPECT_EQ(low.Get(0, 0), Grey(137));
  EXPECT_EQ(low.Get(1, 0), Grey(137));

  TestImage high = Row({Grey(0), Grey(255)});
  Adjust(high, 0, 100);
  EXPECT_EQ(high.Get(0, 0), Grey(0));
  EXPECT_EQ(high.Get(1, 0), Grey(255));
}

// Each pixel's luminance is truncated before the sum: (0, 255, 255) has
// 886 x 255 / 1000 = 225.93, truncated 225, and (227, 227, 227) 227, so the
// sum is 677 and M = 225; untruncated luminances would give M = 226.
TEST(BrightContrast, PixelLuminanceTruncatedBeforeTheSum) {
  TestImage img = Row({Bgr{0, 255, 255}, Bgr{0, 255, 255}, Grey(227)});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, 0, -100), 0);
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(img.Get(x, 0), Grey(225)) << "pixel " << x;
  ExpectOnlyColoursChanged(before, img);
}

// Contrast 100 divides 1 by 0: levels at the mean hit 0 x infinity (NaN)
// and become 255, levels below it -infinity and 0.
TEST(BrightContrast, FullContrastThresholdsAtTheMean) {
  struct Case {
    int32_t brightness, contrast;
    int level;
  };
  for (const Case c : {Case{0, 100, 255}, Case{0, 150, 255}, Case{-1, 100, 0}}) {
    TestImage img(4, 3, 16, kAlpha);
    img.FillPixels(Grey(100));
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Adjust(img, c.brightness, c.contrast), 0);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(img.Get(x, y), Grey(c.level)) << "b " << c.brightness << " c " << c.contrast;
    ExpectOnlyColoursChanged(before, img);
  }
}

// BC_MAP entries seen through grey probe pixels in an image whose mean
// luminance is exactly 100: the probes sit among greys of 100, with one
// balancing grey where the probes alone would pull the mean below 100.
struct TableCase {
  int32_t brightness, contrast;
  std::vector<std::pair<int, int>> entries;  // level k -> BC_MAP[k]
};

class TableAtMean100 : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableAtMean100, HoldsExpectedEntries) {
  const TableCase &c = GetParam();
  std::vector<Bgr> pixels;
  int deviation = 0;
  for (const auto &e : c.entries) {
    pixels.push_back(Grey(e.first));
    deviation += e.first - 100;
  }
  if (deviation < 0) pixels.push_back(Grey(100 - deviation));
  pixels.resize(1024, Grey(100));
  TestImage img = Row(pixels);
  Adjust(img, c.brightness, c.contrast);
  for (size_t i = 0; i < c.entries.size(); ++i)
    EXPECT_EQ(img.Get(static_cast<int32_t>(i), 0), Grey(c.entries[i].second))
        << "level " << c.entries[i].first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableAtMean100,
    ::testing::Values(
        // c > 0: brightness first, then the stretch by f = 2.
        TableCase{20, 50, {{0, 0}, {50, 40}, {80, 100}, {100, 140}, {101, 142}, {150, 240},
                           {200, 255}}},
        // c <= 0: the squeeze by f = 0.5 is truncated before brightness.
        TableCase{20, -50, {{0, 70}, {100, 120}, {101, 120}, {255, 197}}},
        // f at contrast 90 is 10 - 2^-19 in single precision.
        TableCase{0, 90, {{110, 199}, {101, 110}, {97, 70}}}));

TEST(BrightContrast, PaddedStrideKeepsRowTails) {
  const std::vector<Bgr> colours = {{12, 200, 45}, {250, 3, 99}, {60, 60, 61},
                                    {0, 128, 255}, {77, 14, 190}, {33, 33, 200}};
  TestImage packed(3, 2, 12, kAlpha);
  TestImage padded(3, 2, 20, kAlpha);
  for (int32_t i = 0; i < 6; ++i) {
    packed.Set(i % 3, i / 3, colours[static_cast<size_t>(i)]);
    padded.Set(i % 3, i / 3, colours[static_cast<size_t>(i)]);
  }
  const std::vector<uint8_t> before = padded.Bytes();
  Adjust(packed, 30, 20);
  Adjust(padded, 30, 20);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(padded.Get(i % 3, i / 3), packed.Get(i % 3, i / 3));
  ExpectOnlyColoursChanged(before, padded);
}

TEST(BrightContrast, NegativeStrideWalksUpward) {
  TestImage img(2, 2, -8, kAlpha);  // row 1 lies 8 bytes below row 0
  img.Set(0, 0, Grey(0));
  img.Set(1, 0, Grey(0));
  img.Set(0, 1, Grey(100));
  img.Set(1, 1, Grey(100));
  const std::vector<uint8_t> before = img.Bytes();
  Adjust(img, 0, -100);  // M = (0 + 0 + 100 + 100) / 4
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(img.Get(i % 2, i / 2), Grey(50));
  ExpectOnlyColoursChanged(before, img);
}

// With a stride of one pixel, pixel 1 of row 0 is pixel 0 of row 1: it
// counts twice in the mean and is mapped twice.
TEST(BrightContrast, OverlappingRowsAreVisitedInTurn) {
  TestImage mean(2, 2, 4, kAlpha);
  mean.Set(0, 0, Grey(0));
  mean.Set(1, 0, Grey(100));
  mean.Set(1, 1, Grey(0));
  Adjust(mean, 0, -100);  // M = (0 + 100 + 100 + 0) / 4
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(mean.Get(x, 0), Grey(50)) << x;

  TestImage twice(2, 2, 4, kAlpha);
  twice.Set(0, 0, Grey(0));
  twice.Set(1, 0, Grey(100));
  twice.Set(1, 1, Grey(0));
  Adjust(twice, 10, 0);
  EXPECT_EQ(twice.Get(0, 0), Grey(10));
  EXPECT_EQ(twice.Get(1, 0), Grey(120));
  EXPECT_EQ(twice.Get(2, 0), Grey(10));
}

TEST(BrightContrast, NoPixelsLeavesBufferUntouched) {
  struct Dims {
    int32_t width, height;
  };
  for (const Dims d : {Dims{0, 4}, Dims{4, 0}, Dims{0, 0}, Dims{-3, 2}, Dims{2, -3},
                       Dims{-2, -2}, Dims{INT32_MIN, 1}}) {
    TestImage img(4, 4, 16, kAlpha);
    img.FillPixels(Bgr{10, 20, 30});
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(f_BrightContrast(img.image(), d.width, d.height, 16, 50, -50), 0);
    EXPECT_EQ(FirstDifference(before, img.Bytes(), img.layout(),
                              {"", std::to_string(d.width) + " x " + std::to_string(d.height),
                               "b 50 c -50"}),
              "");
  }
}

// 2^25 pixels at an average luminance of 254.5 sum past 2^32; with a
// stride of 0 every row is the same 4096 pixels, so the buffer stays small.
TEST(BrightContrast, MeanIsExactPastThe32BitSum) {
  TestImage img(4096, 8192, 0, kAlpha);
  for (int32_t x = 0; x < 4096; ++x) img.Set(x, 0, Grey(x % 2 == 0 ? 255 : 254));
  Adjust(img, 0, -100);
  for (int32_t x = 0; x < 4096; ++x) ASSERT_EQ(img.Get(x, 0), Grey(254)) << x;
}

// A host that unmasks exceptions, rounds another way or flushes denormals
// gets the same bytes, and its own state back.
class HostFpState : public ::testing::TestWithParam<pxtest::HostState> {};

TEST_P(HostFpState, SameBytesAndStateRestored) {
  const pxtest::HostState h = GetParam();
  TestImage full(4, 3, 16, kAlpha);
  full.FillPixels(Grey(100));
  TestImage single = Row({Bgr{110, 100, 97}});
  const pxtest::FpRun run = pxtest::RunWithFpState(h.x87_control, h.mxcsr, [&] {
    Adjust(full, 0, 100);
    Adjust(single, 0, 90);
  });
  EXPECT_EQ(run.after, run.before);
  EXPECT_EQ(full.Get(3, 2), Grey(255));
  EXPECT_EQ(single.Get(0, 0), (Bgr{199, 100, 70}));
}

INSTANTIATE_TEST_SUITE_P(States, HostFpState, ::testing::ValuesIn(pxtest::HostStates()));

#if defined(__GLIBC__)
TEST(BrightContrast, HostRoundingAndTrapsSetThroughFenv) {
  TestImage full(4, 3, 16, kAlpha);
  full.FillPixels(Grey(100));
  TestImage single = Row({Bgr{110, 100, 97}});
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  const pxtest::FenvState after = pxtest::RunWithFenv(FE_UPWARD, traps, [&] {
    Adjust(full, 0, 100);
    Adjust(single, 0, 90);
  });
  EXPECT_EQ(after, (pxtest::FenvState{FE_UPWARD, traps, 0}));
  EXPECT_EQ(full.Get(0, 0), Grey(255));
  EXPECT_EQ(single.Get(0, 0), (Bgr{199, 100, 70}));
}
#endif

TEST(BrightContrast, LoadsByNameAndFindsThePlainExport) {
  pxtest::Library lib(pxtest::LibraryFileName("pxtone"));
  ASSERT_TRUE(lib.loaded()) << lib.error();
  auto fn = reinterpret_cast<f_BrightContrast_fn>(lib.Symbol("f_BrightContrast"));
  ASSERT_NE(fn, nullptr);
  TestImage img = Row({Bgr{0, 0, 255}});
  EXPECT_EQ(fn(img.image(), 1, 1, 4, 10, -100), 0);
  EXPECT_EQ(img.Get(0, 0), Grey(86));
}

TEST(BrightContrast, CallWithStackAlignedTo4Only) {
  if (!pxtest::kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    TestImage img = Row({Bgr{110, 100, 97}, Bgr{151, 178, 98}});
    const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(img.image())),
                             2, 1, 8, 5, 90};
    const uint32_t result = pxtest::CallWithStackOffset(
        reinterpret_cast<const void *>(&f_BrightContrast), args, 6, offset);
    TestImage expected = Row({Bgr{110, 100, 97}, Bgr{151, 178, 98}});
    Adjust(expected, 5, 90);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(FirstDifference(expected.Bytes(), img.Bytes(), img.layout(),
                              {"", "stack offset " + std::to_string(offset), "b 5 c 90"}),
              "");
  }
}

}  // namespace
}  // namespace pxtest
