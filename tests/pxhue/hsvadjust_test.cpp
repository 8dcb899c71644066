// f_HSVAdjust through the built library, as a host calls it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pxhue.h"
#include "px_fpstate.h"
#include "px_image.h"
#include "px_library.h"
#include "px_run_program.h"
#include "px_stackcall.h"

namespace pxtest {
namespace {

constexpr uint8_t kAlpha = 0x5A;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Shift {
  float hue, saturation, value;
};

// A single row of pixels, packed, alpha kAlpha.
TestImage Row(const std::vector<Bgr> &pixels) { return Row(pixels, kAlpha); }

int32_t Adjust(TestImage &img, Shift d) {
  return f_HSVAdjust(img.image(), img.width(), img.height(), img.stride(), d.hue, d.saturation,
                     d.value);
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Pixels in memory order (B, G, R).
struct PixelCase {
  Bgr in;
  Shift shift;
  Bgr out;
};

std::ostream &operator<<(std::ostream &os, const PixelCase &c) {
  return os << c.in << " hue " << c.shift.hue << " sat " << c.shift.saturation << " val "
            << c.shift.value;
}

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, GivesExpectedBytes) {
  const PixelCase &c = GetParam();
  TestImage img = Row({c.in});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, c.shift), 0);
  EXPECT_EQ(img.Get(0, 0), c.out) << "got " << img.Get(0, 0);
  ExpectOnlyColoursChanged(before, img);
}

constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kOrange{35, 127, 219};  // hue just below 30
constexpr Bgr kBrick{50, 100, 200};   // hue 20, saturation 0.75
constexpr Bgr kNavy{15, 5, 0};        // hue 220, saturation 1

INSTANTIATE_TEST_SUITE_P(
    NoShift, OnePixel,
    ::testing::Values(PixelCase{kBrick, {0, 0, 0}, kBrick},
                      PixelCase{Grey(0), {0, 0, 0}, Grey(0)},
                      PixelCase{Grey(1), {0, 0, 0}, Grey(1)},
                      PixelCase{Grey(128), {0, 0, 0}, Grey(128)},
                      PixelCase{Grey(255), {0, 0, 0}, Grey(255)},
                      PixelCase{kOrange, {0, 0, 0}, {34, 126, 219}},
                      PixelCase{kNavy, {0, 0, 0}, {15, 4, 0}},
                      // The fraction f and the product f x s are 32-bit
                      // floats: with f in 64-bit the first three come back
                      // one level higher or lower, with f x s in 64-bit the
                      // next two, and the last with either.
                      PixelCase{{3, 1, 0}, {0, 0, 0}, {3, 0, 0}},
                      PixelCase{{1, 3, 0}, {0, 0, 0}, {0, 3, 0}},
                      PixelCase{{3, 6, 8}, {0, 0, 0}, {2, 6, 8}},
                      PixelCase{{6, 2, 1}, {0, 0, 0}, {6, 1, 0}},
                      PixelCase{{1, 6, 2}, {0, 0, 0}, {0, 6, 1}},
                      PixelCase{{5, 2, 1}, {0, 0, 0}, {5, 1, 0}}));

INSTANTIATE_TEST_SUITE_P(
    Hue, OnePixel,
    ::testing::Values(
        PixelCase{kRed, {120, 0, 0}, {0, 255, 0}}, PixelCase{kRed, {-120, 0, 0}, {255, 0, 0}},
        // A sum of exactly 360 is left for the conversion to take as 0.
        PixelCase{kRed, {360, 0, 0}, kRed}, PixelCase{kRed, {-360, 0, 0}, kRed},
        PixelCase{kRed, {720, 0, 0}, kRed},
        // One wrap only: 730 leaves 370, a sector past 5.
        PixelCase{kRed, {730, 0, 0}, kBlack},
        // The sum is a tiny negative number that becomes hue 0.
        PixelCase{kOrange, {-30, 0, 0}, {34, 34, 219}},
        PixelCase{kOrange, {330, 0, 0}, {34, 34, 219}},
        PixelCase{kBrick, {180, 0, 0}, {200, 150, 50}},
        // Greys keep their level up to the edges of the wrap.
        PixelCase{Grey(128), {90, 0, 0}, Grey(128)}, PixelCase{Grey(128), {-400, 0, 0}, Grey(128)},
        PixelCase{Grey(128), {720, 0, 0}, Grey(128)}, PixelCase{Grey(128), {-420, 0, 0}, kBlack},
        PixelCase{Grey(128), {800, 0, 0}, kBlack},
        // Not a number, infinite, or past the range of a sector: black.
        PixelCase{kBrick, {kNaN, 0, 0}, kBlack}, PixelCase{Grey(200), {kNaN, 0, 0}, kBlack},
        PixelCase{Grey(200), {kInf, 0, 0}, kBlack}, PixelCase{Grey(200), {-kInf, 0, 0}, kBlack},
        PixelCase{kBrick, {3e9f, 0, 0}, kBlack}, PixelCase{kBrick, {-3e9f, 0, 0}, kBlack}));

INSTANTIATE_TEST_SUITE_P(
    SaturationAndValue, OnePixel,
    ::testing::Values(
        PixelCase{kBrick, {0, 0.5f, 0}, {0, 66, 200}},  // limited to 1
        PixelCase{kBrick, {0, 0, -0.25f}, {34, 68, 136}},
        PixelCase{kBrick, {45, 0.2f, 0.1f}, {11, 225, 207}},
        PixelCase{kNavy, {0, -1, 0}, {15, 15, 15}}, PixelCase{kNavy, {0, 0, 1}, {255, 84, 0}},
        PixelCase{kNavy, {0, 0, -1}, kBlack}, PixelCase{kNavy, {0, -5, 0}, {15, 15, 15}},
        PixelCase{Grey(128), {90, 0.5f, 0}, {64, 128, 96}},
        PixelCase{Grey(128), {0, 0.5f, 0}, {64, 64, 128}},
        PixelCase{Grey(128), {0, 1, 0}, {0, 0, 128}},
        PixelCase{Grey(128), {0, 0, 5}, Grey(255)},
        // A sum that is not a number acts as 1.
        PixelCase{kBrick, {0, kNaN, kNaN}, {0, 85, 255}},
        PixelCase{kBrick, {0, kNaN, 0}, {0, 66, 200}},
        PixelCase{kBrick, {0, 0, kNaN}, {63, 127, 255}}));

// Pixels whose bytes with no shift are known: input, output.
const std::vector<std::pair<Bgr, Bgr>> kNoShift = {
    {kOrange, {34, 126, 219}}, {kNavy, {15, 4, 0}}, {kBrick, kBrick},
    {Grey(77), Grey(77)},      {kRed, kRed},        {{255, 0, 0}, {255, 0, 0}}};

TEST(HSVAdjust, PaddedStrideKeepsRowTails) {
  TestImage img(3, 2, 3 * 4 + 9, kAlpha);
  for (int32_t i = 0; i < 6; ++i) img.Set(i % 3, i / 3, kNoShift[static_cast<size_t>(i)].first);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, {0, 0, 0}), 0);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(img.Get(i % 3, i / 3), kNoShift[static_cast<size_t>(i)].second) << i;
  ExpectOnlyColoursChanged(before, img);
}

TEST(HSVAdjust, NegativeStrideWalksUpward) {
  TestImage img(2, 3, -8, kAlpha);  // each row lies 8 bytes below the one before
  for (int32_t i = 0; i < 6; ++i) img.Set(i % 2, i / 2, kNoShift[static_cast<size_t>(i)].first);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, {0, 0, 0}), 0);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(img.Get(i % 2, i / 2), kNoShift[static_cast<size_t>(i)].second) << i;
  ExpectOnlyColoursChanged(before, img);
}

// With a stride of one pixel, pixel 1 of row 0 is pixel 0 of row 1: it is
// turned by 120 degrees twice, red to green to blue.
TEST(HSVAdjust, OverlappingRowsAdjustSharedPixelsTwice) {
  TestImage img(2, 2, 4, kAlpha);
  img.Set(0, 0, kRed);
  img.Set(1, 0, kRed);
  img.Set(1, 1, kRed);
  EXPECT_EQ(Adjust(img, {120, 0, 0}), 0);
  EXPECT_EQ(img.Get(0, 0), (Bgr{0, 255, 0}));
  EXPECT_EQ(img.Get(1, 0), (Bgr{255, 0, 0}));
  EXPECT_EQ(img.Get(1, 1), (Bgr{0, 255, 0}));
}

// With a stride of 2 bytes the second row's pixel starts at the first row's
// red byte: it must see that byte as the first row left it. Taking the rows
// the other way round would give 0, 0, 0, 255, 255.
TEST(HSVAdjust, OverlappingRowsAreFinishedInRowOrder) {
  TestImage img(1, 2, 2, kAlpha);
  uint8_t *p = img.image();
  const uint8_t start[5] = {0, 0, 255, 0, 255};  // red, and red again from byte 2
  std::memcpy(p, start, sizeof start);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Adjust(img, {120, 0, 0}), 0);
  const uint8_t expected[6] = {0, 255, 0, 255, 0, kAlpha};
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), std::vector<uint8_t>(expected, expected + 6));
  ExpectOnlyColoursChanged(before, img);
}

TEST(HSVAdjust, NoPixelsLeavesBufferUntouched) {
  struct Dims {
    int32_t width, height;
  };
  for (const Dims d : {Dims{0, 4}, Dims{4, 0}, Dims{0, 0}, Dims{-3, 2}, Dims{2, -3},
                       Dims{-2, -2}, Dims{INT32_MIN, 1}, Dims{1, INT32_MIN}}) {
    TestImage img(4, 4, 16, kAlpha);
    img.FillPixels(kBrick);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(f_HSVAdjust(img.image(), d.width, d.height, 16, 90, 0.5f, -0.5f), 0);
    EXPECT_EQ(FirstDifference(before, img.Bytes(), img.layout(),
                              {"", std::to_string(d.width) + " x " + std::to_string(d.height)}),
              "");
  }
}

// With no shift, every grey and the largest channel of every colour come
// back, the other two channels unchanged or one lower: all 2^24 colours in
// one 4096 x 4096 buffer.
TEST(HSVAdjust, NoShiftKeepsGreysAndLargestChannel) {
  TestImage img(4096, 4096, 4096 * 4, kAlpha);
  for (int32_t y = 0; y < 4096; ++y)
    for (int32_t x = 0; x < 4096; ++x) {
      const uint32_t c = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
      img.Set(x, y, Bgr{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                        static_cast<uint8_t>(c >> 16)});
    }
  ASSERT_EQ(Adjust(img, {0, 0, 0}), 0);
  int failures = 0;
  for (int32_t y = 0; y < 4096 && failures < 10; ++y)
    for (int32_t x = 0; x < 4096; ++x) {
      const uint32_t c = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
      const uint8_t in[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c >> 16)};
      const uint8_t *out = img.Pixel(x, y);
      const uint8_t hi = std::max({in[0], in[1], in[2]});
      bool ok = out[3] == kAlpha;
      for (int k = 0; k < 3; ++k)
        ok = ok && (out[k] == in[k] || (in[k] != hi && out[k] + 1 == in[k]));
      if (!ok && ++failures <= 10)
        ADD_FAILURE() << Bgr{in[0], in[1], in[2]} << " became "
                      << Bgr{out[0], out[1], out[2]};
    }
  EXPECT_EQ(failures, 0);
}

// The host marks the moment the call returned with "#" written past every
// buffer: the message must be complete before it, and nothing else printed.
// It exits with the low byte of the result (255 for -1).
TEST(HSVAdjust, PrintsOnlyForANullImageAndDeliversBeforeReturning) {
  struct Case {
    std::vector<std::string> args;
    const char *output;
    int exit_code;
  };
  for (const Case &c : {Case{{"null", "2"}, "input image is null!#", 255},
                        Case{{"null", "0"}, "input image is null!#", 255},
                        Case{{"buffer", "2"}, "#", 0}, Case{{"buffer", "0"}, "#", 0},
                        Case{{"buffer", "-1"}, "#", 0}}) {
    const std::string args = c.args[0] + " " + c.args[1];
    const ProgramResult run = RunProgram(PXHUE_PRINT_HOST, c.args, "print_host");
    EXPECT_EQ(run.out, c.output) << args;
    EXPECT_EQ(run.exit_code, c.exit_code) << args;
  }
}

// A host that unmasks exceptions, rounds another way or flushes denormals
// gets the same bytes, and its own state back. An infinite hue on a grey
// multiplies infinity by 0; the orange sum rounds to a tiny negative hue.
struct FpProbe {
  TestImage grey_inf = Row({Grey(90), Grey(200)});
  TestImage orange = Row({kOrange, Grey(50)});
  TestImage nan = Row({kBrick});

  void Run() {
    Adjust(grey_inf, {kInf, 0, 0});
    Adjust(orange, {-30, 0, 0});
    Adjust(nan, {kNaN, kNaN, kNaN});
  }
  void Check() {
    EXPECT_EQ(grey_inf.Get(0, 0), kBlack);
    EXPECT_EQ(orange.Get(0, 0), (Bgr{34, 34, 219}));
    EXPECT_EQ(orange.Get(1, 0), Grey(50));
    EXPECT_EQ(nan.Get(0, 0), kBlack);
  }
};

class HostFpState : public ::testing::TestWithParam<HostState> {};

TEST_P(HostFpState, SameBytesAndStateRestored) {
  const HostState h = GetParam();
  FpProbe probe;
  const FpRun run =
      RunWithFpState(h.x87_control, h.mxcsr, [&] { probe.Run(); });
  EXPECT_EQ(run.after, run.before);
  probe.Check();
}

INSTANTIATE_TEST_SUITE_P(States, HostFpState, ::testing::ValuesIn(HostStates()));

#if defined(__GLIBC__)
TEST(HSVAdjust, HostRoundingAndTrapsSetThroughFenv) {
  FpProbe probe;
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  const FenvState after = RunWithFenv(FE_DOWNWARD, traps, [&] {
    probe.Run();
  });
  EXPECT_EQ(after, (FenvState{FE_DOWNWARD, traps, 0}));
  probe.Check();
}
#endif

TEST(HSVAdjust, LoadsByNameAndFindsThePlainExport) {
  Library lib(LibraryFileName("pxhue"));
  ASSERT_TRUE(lib.loaded()) << lib.error();
  auto fn = reinterpret_cast<f_HSVAdjust_fn>(lib.Symbol("f_HSVAdjust"));
  ASSERT_NE(fn, nullptr);
  TestImage img = Row({kBrick});
  EXPECT_EQ(fn(img.image(), 1, 1, 4, 45, 0.2f, 0.1f), 0);
  EXPECT_EQ(img.Get(0, 0), (Bgr{11, 225, 207}));
}

// The float arguments go on the stack as their 32-bit patterns.
TEST(HSVAdjust, CallWithStackAlignedTo4Only) {
  if (!kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    TestImage img = Row({kBrick, kOrange, kNavy});
    const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(img.image())),
                             3,
                             1,
                             12,
                             FloatBits(45.0f),
                             FloatBits(0.2f),
                             FloatBits(0.1f)};
    const uint32_t result =
        CallWithStackOffset(reinterpret_cast<const void *>(&f_HSVAdjust), args, 7, offset);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(img.Get(0, 0), (Bgr{11, 225, 207})) << "stack offset " << offset;
    TestImage expected = Row({kBrick, kOrange, kNavy});
    Adjust(expected, {45, 0.2f, 0.1f});
    EXPECT_EQ(FirstDifference(expected.Bytes(), img.Bytes(), img.layout(),
                              {"", "stack offset " + std::to_string(offset)}),
              "");
  }
}

}  // namespace
}  // namespace pxtest
