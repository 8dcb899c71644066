// Each instruction set's rows of f_BrightContrast against the plain rows,
// byte for byte, through the core's internal entry: the division by 1000,
// every colour's luminance, every table the second pass can be handed,
// shapes and strides, page ends, host floating-point states, hostile stack
// alignment and every colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cpu.h"
#include "fp_env.h"
#include "px_bytes.h"
#include "px_fpstate.h"
#include "px_isa_test.h"
#include "px_path_image.h"
#include "px_stackcall.h"
#include "tone.h"
#include "tone_rows.h"

namespace pxtest {
namespace {

using pxtone::BrightContrast;
using pxtone::Isa;
using pxtone::RowsFor;
using pxtone::ToneMap;
using pxtone::ToneRows;

PXTEST_ISA_PACKAGE(ToneSets, pxtone);

// Path: each vector set against the plain rows. AnyPath: every set, the
// plain one included, where a test holds each to a fixed result.
class Path : public IsaTest<ToneSets> {};
class AnyPath : public IsaTest<ToneSets> {};
PXTEST_INSTANTIATE_VECTOR_ISAS(Path, ToneSets);
PXTEST_INSTANTIATE_ALL_ISAS(AnyPath, ToneSets);

TEST(Paths, BothBuildsHaveSse2Rows) {
  EXPECT_TRUE(pxtone::IsaCompiled(Isa::kSSE2));
  EXPECT_EQ(RowsFor(Isa::kSSE2).isa, Isa::kSSE2);
  EXPECT_EQ(RowsFor(Isa::kC).isa, Isa::kC);
}

// The vector rows divide Y = 299 R + 587 G + 114 B by 1000 as Div1000 does:
// equal to the integer division over the whole range Y can take.
TEST(Paths, Div1000EqualsTheIntegerDivisionUpTo255000) {
  int32_t mismatches = 0;
  uint32_t first = 0;
  for (uint32_t Y = 0; Y <= 255000; ++Y)
    if (pxtone::Div1000(Y) != Y / 1000 && mismatches++ == 0) first = Y;
  EXPECT_EQ(mismatches, 0) << "first at Y = " << first;
  // The bound is reached: 299 + 587 + 114 weights of 255.
  EXPECT_EQ(299u * 255 + 587u * 255 + 114u * 255, 255000u);
}

constexpr int32_t kSide = kEveryColourSide;

// The luminance row of each set gives the plain row's sum for every colour:
// rows of 4096 pixels, then every start within the first 16 pixels of a row
// with every width up to 40, so that each vector step and tail sees every
// position.
TEST_P(Path, LuminanceSumOfEveryColour) {
  std::vector<uint8_t> image;
  FillEveryColour(image);
  for (int32_t y = 0; y < kSide; ++y) {
    const uint8_t *row = &image[size_t{static_cast<uint32_t>(y)} * kSide * 4];
    ASSERT_EQ(Rows().luma_sum(row, kSide), RowsC().luma_sum(row, kSide)) << "row " << y;
  }
  for (int32_t start = 0; start < 16; ++start)
    for (int32_t width = 0; width <= 40; ++width) {
      const uint8_t *row = &image[size_t{static_cast<uint32_t>(start)} * 4 + 12345 * 4];
      ASSERT_EQ(Rows().luma_sum(row, width), RowsC().luma_sum(row, width))
          << "start " << start << " width " << width;
    }
}

// The vector rows add the luminances of a run of steps in 16-bit lanes
// before widening them: rows of white (luminance 255 each) around and far
// beyond the longest run, and one of a million pixels.
TEST_P(Path, LuminanceSumOfLongWhiteRows) {
  std::vector<uint8_t> row(size_t{1} << 22, 255);
  for (int32_t width : {4095, 4096, 4097, 4111, 4112, 4113, 8191, 8192, 8208, 12345, 1 << 20}) {
    const uint64_t want = uint64_t{255} * static_cast<uint32_t>(width);
    EXPECT_EQ(RowsC().luma_sum(row.data(), width), want) << "width " << width;
    EXPECT_EQ(Rows().luma_sum(row.data(), width), want) << "width " << width;
  }
}

// Each pixel's luminance is truncated before it is added. (B, G, R) =
// (0, 255, 255) has 886 * 255 / 1000 = 225.93, truncated 225, and
// (227, 227, 227) exactly 227: the sum is 225 + 225 + 227 = 677 and
// M = 677 / 3 = 225. Summing untruncated luminances would give 678.86 and
// M = 226. At contrast -100 every entry is M + b.
TEST_P(AnyPath, LuminanceTruncatedPerPixelBeforeTheSum) {
  std::vector<uint8_t> row = {0, 255, 255, 0x11, 0, 255, 255, 0x22, 227, 227, 227, 0x33};
  EXPECT_EQ(Rows().luma_sum(row.data(), 3), 677u);
  EXPECT_EQ(BrightContrast(row.data(), 3, 1, 12, 0, -100, Rows()), 0);
  const std::vector<uint8_t> want = {225, 225, 225, 0x11, 225, 225, 225, 0x22, 225, 225, 225, 0x33};
  EXPECT_EQ(FirstDifference(want, row, ImageLayout{0, 3, 1, 12}, {IsaName(), "", "b 0 c -100"}),
            "");
  // The same three pixels twice in a row of 6 and with brightness 7.
  const uint8_t three[12] = {0, 255, 255, 1, 0, 255, 255, 2, 227, 227, 227, 3};
  std::vector<uint8_t> wide(three, three + 12), wide_want(24);
  wide.insert(wide.end(), three, three + 12);
  EXPECT_EQ(BrightContrast(wide.data(), 6, 1, 24, 7, -100, Rows()), 0);
  for (size_t i = 0; i < 24; ++i) wide_want[i] = i % 4 == 3 ? three[i % 12] : 232;
  EXPECT_EQ(
      FirstDifference(wide_want, wide, ImageLayout{0, 6, 1, 24}, {IsaName(), "", "b 7 c -100"}),
      "");
}

// 256 pixels whose bytes 0, 1 and 2 each take every level once, byte 3 a
// pattern, then a tail of 11 pattern bytes.
struct LevelRow {
  static constexpr int32_t kWidth = 256;
  uint8_t bytes[kWidth * 4 + 11];
  LevelRow() {
    for (int32_t i = 0; i < kWidth; ++i) {
      bytes[4 * i + 0] = static_cast<uint8_t>(i);
      bytes[4 * i + 1] = static_cast<uint8_t>(i * 7 + 85);
      bytes[4 * i + 2] = static_cast<uint8_t>(255 - i);
      bytes[4 * i + 3] = static_cast<uint8_t>(i * 13 + 1);
    }
    for (int32_t i = kWidth * 4; i < kWidth * 4 + 11; ++i) bytes[i] = static_cast<uint8_t>(i);
  }
};

// Every table the second pass can be handed: each mean M, each clamped
// contrast and a spread of brightnesses, the map built and fitted as the
// internal entry does, applied by each vector row to every level in every
// byte position; then the same map with its integer forms taken away, so that
// the row evaluates the formula in single precision for every table. Only
// BC_MAP is the truth. Also counts the tables the rows apply in an integer
// form: all of them but a few steep ones at contrasts near 100.
TEST_P(Path, EveryTableOnEveryLevel) {
  const int32_t brightnesses[] = {-100, -99, -37, -1, 0, 1, 20, 64, 99, 100};
  const LevelRow start;
  int64_t tables = 0, integer_form = 0;
  for (int32_t c = -100; c <= 100; ++c)
    for (int32_t b : brightnesses)
      for (int32_t M = 0; M < 256; ++M) {
        ToneMap map;
        LevelRow fitted = start, formula = start;
        {
          pxtone::FpEnvScope fp_env;
          pxtone::BuildToneMap(map, M, b, c);
          pxtone::FitIntegerForm(map);
          Rows().apply(fitted.bytes, LevelRow::kWidth, map);
          ToneMap plain = map;
          plain.linear = plain.step = false;
          Rows().apply(formula.bytes, LevelRow::kWidth, plain);
        }
        ++tables;
        if (map.linear || map.step) ++integer_form;
        LevelRow want = start;
        for (int32_t i = 0; i < LevelRow::kWidth * 4; ++i)
          if (i % 4 != 3) want.bytes[i] = map.BC_MAP[want.bytes[i]];
        const char *form = map.linear ? "line" : map.step ? "threshold" : "float";
        for (const LevelRow *got : {&fitted, &formula}) {
          if (std::memcmp(got->bytes, want.bytes, sizeof want.bytes) == 0) continue;
          int32_t i = 0;
          while (got->bytes[i] == want.bytes[i]) ++i;
          FAIL() << "M " << M << " b " << b << " c " << c << ", "
                 << (got == &fitted ? form : "float") << " form: byte " << i << " level "
                 << int{start.bytes[i]} << " gave " << int{got->bytes[i]} << " instead of "
                 << int{want.bytes[i]};
        }
      }
  EXPECT_GT(integer_form, tables * 9 / 10) << integer_form << " of " << tables;
}

// The tables of contrast 100 are thresholds (or constants, which are lines);
// the pure shifts of c = 0 and the constants of c = -100 are lines.
TEST(Paths, IntegerFormsWhereTheyFit) {
  for (int32_t M : {0, 1, 100, 127, 254, 255})
    for (int32_t b : {-100, -5, 0, 5, 100}) {
      pxtone::FpEnvScope fp_env;
      ToneMap map;
      pxtone::BuildToneMap(map, M, b, 100);
      pxtone::FitIntegerForm(map);
      EXPECT_TRUE(map.linear || map.step) << "M " << M << " b " << b;
      if (map.step) {
        EXPECT_FALSE(map.linear);
        EXPECT_EQ(map.BC_MAP[map.step_at - 1], 0) << "M " << M << " b " << b;
        EXPECT_EQ(map.BC_MAP[map.step_at], 255) << "M " << M << " b " << b;
      }
      for (int32_t c : {0, -100, 30}) {
        pxtone::BuildToneMap(map, M, b, c);
        pxtone::FitIntegerForm(map);
        EXPECT_TRUE(map.linear) << "M " << M << " b " << b << " c " << c;
        EXPECT_FALSE(map.step) << "M " << M << " b " << b << " c " << c;
      }
    }
  // M = 100: 255 from v = k + b = 100 on.
  pxtone::FpEnvScope fp_env;
  ToneMap map;
  pxtone::BuildToneMap(map, 100, -5, 100);
  pxtone::FitIntegerForm(map);
  EXPECT_TRUE(map.step);
  EXPECT_EQ(map.step_at, 105);
}


int32_t Adjust(PathImage &image, int32_t brightness, int32_t contrast, const ToneRows &rows) {
  return BrightContrast(image.image(), image.width(), image.height(), image.stride(), brightness,
                        contrast, rows);
}

// Colours of every kind: random ones, greys, 0 and 255 channels, and runs
// near one level so that the mean lands among the levels present.
class Colours {
 public:
  explicit Colours(uint32_t seed) : random_(seed) {}
  void Next(uint8_t *px) {
    const uint32_t kind = Random() % 5;
    auto byte = [this] { return static_cast<uint8_t>(Random()); };
    uint8_t c[3] = {byte(), byte(), byte()};
    if (kind == 1) c[1] = c[2] = c[0];
    if (kind == 2) c[Random() % 3] = (Random() & 1) ? 255 : 0;
    if (kind == 3)
      for (uint8_t &v : c) v = static_cast<uint8_t>(120 + Random() % 16);
    std::memcpy(px, c, 3);
  }

 private:
  uint32_t Random() { return random_(); }
  PathRandom random_;
};

using Shape = PathShape;

// Widths 1 to beyond twice the widest luminance step (16 pixels) and some,
// each packed, padded, upside down and overlapping, at several start
// addresses.
std::vector<Shape> Shapes() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {95, 96, 97, 128, 255}) widths.push_back(w);
  std::vector<Shape> shapes = PathShapes(widths);
  shapes.push_back(Shape{1, 1, 4, 0});
  shapes.push_back(Shape{17, 1, 68, 3});
  shapes.push_back(Shape{33, 40, 33 * 4 + 20, 9});
  return shapes;
}

struct Setting {
  int32_t brightness, contrast;
};

// Both clamp ends of both settings, the threshold (100), the constant
// (-100), the pure shift (0), and steps between them on both branches.
constexpr Setting kSettings[] = {
    {0, 0},     {20, 30},  {-100, -100}, {150, -150}, {-150, 150}, {0, 100},  {-1, 100},
    {100, 100}, {0, -100}, {10, -100},   {60, 0},     {-100, 0},   {20, 50},  {20, -50},
    {0, 90},    {0, 47},   {0, -40},     {-37, 99},   {85, -1},    {-100, 1}, {100, 75},
};

TEST_P(Path, SameBytesAsThePlainRowsOverShapes) {
  uint32_t seed = 1;
  for (const Shape &s : Shapes()) {
    PathImage start(s.width, s.height, s.stride, s.misalign);
    Colours colours(seed++);
    start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
    for (const Setting &set : kSettings)
      ASSERT_TRUE(SameBytesAsPlain(
          start,
          [&](PathImage &image) { return Adjust(image, set.brightness, set.contrast, RowsC()); },
          [&](PathImage &image) { return Adjust(image, set.brightness, set.contrast, Rows()); }))
          << s << ", b " << set.brightness << " c " << set.contrast;
  }
}

// Rows that end at the last pixel's byte 2, its byte 3 the first byte of a
// guard page: without access, a vector that reads that byte (or beyond)
// faults; read-only, so does any store that covers it, even one that puts
// back the value it read. Every width up to beyond twice the widest step,
// packed and padded, the right way up and upside down (the first row at the
// page end), the export's internal entry with tables in each integer form
// and the rows with a table in none (the formula in single precision).
TEST_P(AnyPath, NothingPastTheLastPixelAtAPageEnd) {
  using Call = std::function<void(uint8_t *, int32_t, int32_t, const ToneRows &)>;
  const int32_t height = PageEndRows::kHeight;
  auto entry = [](int32_t b, int32_t c) -> Call {
    return [=](uint8_t *image, int32_t width, int32_t stride, const ToneRows &rows) {
      BrightContrast(image, width, PageEndRows::kHeight, stride, b, c, rows);
    };
  };
  ToneMap formula;
  {
    pxtone::FpEnvScope fp_env;
    pxtone::BuildToneMap(formula, 100, 20, 30);
  }
  const Call formula_rows = [&](uint8_t *image, int32_t width, int32_t stride,
                                const ToneRows &rows) {
    pxtone::FpEnvScope fp_env;
    for (int32_t y = 0; y < height; ++y) rows.apply(image + y * stride, width, formula);
  };
  const std::pair<const char *, Call> calls[] = {
      {"b 20 c 30", entry(20, 30)},   {"b 0 c 100", entry(0, 100)},
      {"b 5 c -60", entry(5, -60)},   {"b -10 c 40", entry(-10, 40)},
      {"formula", formula_rows}};
  for (const PageGuard guard : {PageGuard::kNoAccess, PageGuard::kReadOnly})
    for (int32_t width = 1; width <= 70; ++width)
      for (int32_t stride : {4 * width, 4 * width + 8}) {
        Colours colours(static_cast<uint32_t>(width));
        PageEndRows rows(
            width, stride, [&](uint8_t *px) { colours.Next(px); }, guard);
        ASSERT_TRUE(rows.ok());
        for (const bool upside_down : {false, true})
          for (const auto &call : calls)
            ASSERT_TRUE(rows.SameBytes(
                [&](uint8_t *image, int32_t step) { call.second(image, width, step, RowsC()); },
                [&](uint8_t *image, int32_t step) { call.second(image, width, step, Rows()); },
                upside_down))
                << (guard == PageGuard::kReadOnly ? "read-only" : "no access")
                << " width " << width << " stride " << stride << (upside_down ? " upside down" : "")
                << " " << call.first;
      }
}

// A host that unmasks every exception (inexact included), rounds another way
// or flushes denormals gets the bytes of the plain rows under the default
// state, and its own state back; the threshold at c = 100 divides by zero
// and multiplies infinity by zero in the row that evaluates the formula.
TEST_P(Path, HostFloatingPointStates) {
  const Shape s{37, 5, 37 * 4 + 4, 1};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(99);
  start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
  for (const Setting &set : {Setting{0, 100}, Setting{20, 30}, Setting{0, 90}, Setting{7, -33}}) {
    PathImage want = start;
    Adjust(want, set.brightness, set.contrast, RowsC());
    ExpectSameBytesInHostStates(
        start, want, [&](PathImage &got) { Adjust(got, set.brightness, set.contrast, Rows()); },
        "c " + std::to_string(set.contrast));
  }
}

// 32-bit hosts built with MSVC or Delphi keep the stack aligned to 4 bytes
// only; the vector rows (and any 32-byte spill of the AVX2 ones) must not
// depend on more.
TEST_P(Path, StackAlignedTo4Only) {
  if (!kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  const Shape s{45, 3, 45 * 4, 0};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(7);
  start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
  for (const Setting &set : {Setting{0, 100}, Setting{20, 30}, Setting{-5, -50}}) {
    PathImage want = start;
    Adjust(want, set.brightness, set.contrast, RowsC());
    for (uint32_t offset : {0u, 4u, 8u, 12u}) {
      PathImage got = start;
      const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(got.image())),
                               static_cast<uint32_t>(s.width),
                               static_cast<uint32_t>(s.height),
                               static_cast<uint32_t>(s.stride),
                               static_cast<uint32_t>(set.brightness),
                               static_cast<uint32_t>(set.contrast),
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Rows()))};
      // The entry itself (cdecl, the table by address), so that no frame of
      // the test's realigns the stack before it.
      EXPECT_EQ(CallWithStackOffset(reinterpret_cast<const void *>(&BrightContrast), args, 7,
                                    offset),
                0u);
      EXPECT_EQ(FirstDifference(want.bytes(), got.bytes(), want.layout(),
                                {IsaName(), "stack offset " + std::to_string(offset),
                                 "b " + std::to_string(set.brightness) + " c " +
                                     std::to_string(set.contrast)}),
                "");
    }
  }
}

// Every one of the 2^24 colours, in a 4096 x 4096 image whose alpha bytes
// carry a pattern, for each setting of the table above.
TEST_P(Path, EveryColour) {
  std::vector<uint8_t> want, got;
  for (const Setting &set : kSettings) {
    FillEveryColour(want);
    BrightContrast(want.data(), kSide, kSide, kSide * 4, set.brightness, set.contrast, RowsC());
    FillEveryColour(got);
    BrightContrast(got.data(), kSide, kSide, kSide * 4, set.brightness, set.contrast, Rows());
    ASSERT_EQ(FirstDifference(want, got, EveryColourLayout(),
                              {IsaName(), "every colour",
                               "b " + std::to_string(set.brightness) + " c " +
                                   std::to_string(set.contrast)}),
              "");
  }
}

}  // namespace
}  // namespace pxtest
