// f_USM through the built library, as a host calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "focus_test_util.h"
#include "px_path_image.h"
#include "pxfocus.h"
#include "reference.h"

namespace pxtest {
namespace {

constexpr uint8_t kFill = 7;

struct Settings {
  int32_t radius, amount, threshold;
};

std::ostream &operator<<(std::ostream &os, const Settings &s) {
  return os << "radius " << s.radius << " amount " << s.amount << " threshold " << s.threshold;
}

int32_t Sharpen(TestImage &img, Settings s) {
  return f_USM(img.image(), img.width(), img.height(), img.stride(), s.radius, s.amount,
               s.threshold);
}

// ---------------------------------------------------------------------------
// Three grey pixels, radius 1 (weights 77 128 77): 0, 90, 180 blur to
// 49, 90, 106 and 100, 200, 200 to 154, 172, 172, 120, 128, 128 to 124, 125,
// 125.

struct LineCase {
  std::vector<int> in;
  Settings settings;
  std::vector<int> out;
};

std::ostream &operator<<(std::ostream &os, const LineCase &c) {
  os << "(";
  for (int v : c.in) os << v << " ";
  return os << ") " << c.settings;
}

class UsmThreePixels : public ::testing::TestWithParam<LineCase> {};

TEST_P(UsmThreePixels, GiveExpectedGreysInEveryLayout) {
  const LineCase &c = GetParam();
  struct Layout {
    bool vertical;
    int32_t stride;
  };
  for (const Layout l : {Layout{false, 12}, Layout{false, 16}, Layout{true, 4}, Layout{true, 8}}) {
    std::vector<Bgr> in;
    for (int v : c.in) in.push_back(Grey(v));
    TestImage img = pxtest::Line(in, l.vertical, l.stride, kFill);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Sharpen(img, c.settings), 0);
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(pxtest::LineAt(img, l.vertical, i), Grey(c.out[static_cast<size_t>(i)]))
          << (l.vertical ? "column" : "row") << " stride " << l.stride << ", pixel " << i;
    ExpectOnlyColoursChanged(before, img);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, UsmThreePixels,
    ::testing::Values(
        // Threshold 0: the mask is 128 everywhere, every byte becomes s.
        LineCase{{0, 90, 180}, {1, 100, 0}, {0, 90, 254}},
        // |d| = 49, 0, 74. Mask 0 0 128 blurs to 0 34 58.
        LineCase{{0, 90, 180}, {1, 100, 50}, {0, 90, 213}},
        // The comparison includes equality, at pixel 2 and at pixel 0.
        LineCase{{0, 90, 180}, {1, 100, 74}, {0, 90, 213}},
        LineCase{{0, 90, 180}, {1, 100, 75}, {0, 90, 180}},
        LineCase{{0, 90, 180}, {1, 100, 49}, {0, 90, 233}},
        // d = -54: (-54 x 1) >> 7 is -1, 28 >> 7 is 0.
        LineCase{{100, 200, 200}, {1, 1, 0}, {99, 200, 200}},
        LineCase{{100, 200, 200}, {1, 100, 0}, {46, 228, 228}}));

// q = amount x 128 / 100, truncated, seen through d = -54, 28, 28 and
// d = -4, 3, 3.
INSTANTIATE_TEST_SUITE_P(
    ScaledAmounts, UsmThreePixels,
    ::testing::Values(LineCase{{100, 200, 200}, {1, 0, 0}, {100, 200, 200}},
                      LineCase{{100, 200, 200}, {1, 50, 0}, {73, 214, 214}},     // q 64
                      LineCase{{100, 200, 200}, {1, 99, 0}, {46, 227, 227}},     // q 126
                      LineCase{{100, 200, 200}, {1, 101, 0}, {45, 228, 228}},    // q 129
                      LineCase{{100, 200, 200}, {1, 250, 0}, {0, 255, 255}},     // q 320
                      LineCase{{120, 128, 128}, {1, 0, 0}, {120, 128, 128}},     // q 0
                      LineCase{{120, 128, 128}, {1, 1, 0}, {119, 128, 128}},     // q 1
                      LineCase{{120, 128, 128}, {1, 50, 0}, {118, 129, 129}},    // q 64
                      LineCase{{120, 128, 128}, {1, 99, 0}, {116, 130, 130}},    // q 126
                      LineCase{{120, 128, 128}, {1, 100, 0}, {116, 131, 131}},   // q 128
                      LineCase{{120, 128, 128}, {1, 101, 0}, {115, 131, 131}},   // q 129
                      LineCase{{120, 128, 128}, {1, 250, 0}, {110, 135, 135}},   // q 320
                      LineCase{{120, 128, 128}, {1, 500, 0}, {100, 143, 143}}));  // q 640

// ---------------------------------------------------------------------------
// Clamped settings act exactly as the bound, on an image where the next
// value inside the range gives other bytes.

struct ClampCase {
  Settings given, same_as, differs_from;
};

std::ostream &operator<<(std::ostream &os, const ClampCase &c) { return os << c.given; }

class UsmClamps : public ::testing::TestWithParam<ClampCase> {};

std::vector<uint8_t> SharpenedPattern(Settings s) {
  TestImage img(23, 5, 100, kFill);
  pxtest::FillPattern(img, 11);
  const std::vector<uint8_t> before = img.Bytes();
  Sharpen(img, s);
  ExpectOnlyColoursChanged(before, img);
  return img.Bytes();
}

TEST_P(UsmClamps, ActAsTheBound) {
  const ClampCase &c = GetParam();
  const std::vector<uint8_t> got = SharpenedPattern(c.given);
  EXPECT_EQ(FirstDifference(SharpenedPattern(c.same_as), got), "") << "vs " << c.same_as;
  EXPECT_NE(FirstDifference(SharpenedPattern(c.differs_from), got), "") << "vs " << c.differs_from;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsmClamps,
    ::testing::Values(ClampCase{{250, 100, 0}, {100, 100, 0}, {99, 100, 0}},
                      ClampCase{{101, 80, 10}, {100, 80, 10}, {99, 80, 10}},
                      ClampCase{{3, 1000, 0}, {3, 500, 0}, {3, 499, 0}},
                      ClampCase{{3, 501, 20}, {3, 500, 20}, {3, 499, 20}},
                      ClampCase{{3, -20, 0}, {3, 0, 0}, {3, 1, 0}},
                      // 300 as a byte would be 44.
                      ClampCase{{3, 100, 300}, {3, 100, 255}, {3, 100, 44}},
                      ClampCase{{3, 100, -5}, {3, 100, 0}, {3, 100, 1}}));

// Radius 0 returns at once; a negative radius is clamped to 0, both blurs
// do nothing and every byte is written back as it was. Amount 0 gives s = o,
// and no difference reaches a threshold of 255.
TEST(USM, SettingsThatChangeNothing) {
  for (const Settings s : {Settings{0, 100, 0}, Settings{-5, 100, 0}, Settings{INT32_MIN, 500, 0},
                           Settings{2, 0, 0}, Settings{100, -7, 3}, Settings{2, 500, 255}}) {
    TestImage img(6, 4, 28, kFill);
    pxtest::FillPattern(img, 21);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Sharpen(img, s), 0);
    EXPECT_EQ(FirstDifference(before, img.Bytes()), "") << s;
  }
}

// The blurred copy of one colour equals it, so d is 0 everywhere.
TEST(USM, UniformImagesAreUnchanged) {
  for (const Bgr colour : {Bgr{255, 255, 255}, Bgr{0, 0, 0}, Bgr{13, 140, 251}})
    for (const Settings s : {Settings{1, 100, 0}, Settings{5, 500, 0}, Settings{100, 250, 10},
                             Settings{250, 1000, -5}}) {
      TestImage img(7, 5, 36, kFill);
      img.FillPixels(colour);
      const std::vector<uint8_t> before = img.Bytes();
      EXPECT_EQ(Sharpen(img, s), 0);
      EXPECT_EQ(FirstDifference(before, img.Bytes()), "") << s;
    }
}

// The blurs set alpha and row tails of their working blocks to 255; none of
// it reaches the caller, even where every colour byte changes.
TEST(USM, AlphaAndRowTailsKeepTheirValues) {
  for (const Settings s : {Settings{1, 100, 0}, Settings{4, 300, 20}, Settings{100, 500, 0}}) {
    TestImage img(9, 6, 48, kFill);
    pxtest::FillPattern(img, 31);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Sharpen(img, s), 0);
    EXPECT_NE(FirstDifference(before, img.Bytes()), "") << s << " sharpened nothing";
    ExpectOnlyColoursChanged(before, img);
  }
}

// Two rows whose last pixel's byte 3 is the first byte of a page without
// access or of a read-only one: f_USM reads nothing past that pixel's byte 2
// and writes only colour bytes, with the rows of the best set this CPU has.
TEST(USM, LastPixelBeforeAGuardPage) {
  const Settings s{2, 300, 3};
  for (pxtest::PageGuard guard : {pxtest::PageGuard::kNoAccess, pxtest::PageGuard::kReadOnly})
    for (int32_t width : {1, 4, 8, 9, 16, 33, 64})
      for (int32_t pad : {0, 12}) {
        const int32_t stride = 4 * width + pad, height = pxtest::PageEndRows::kHeight;
        pxtest::PathRandom random(static_cast<uint32_t>(width + pad));
        pxtest::PageEndRows rows(
            width, stride,
            [&](uint8_t *px) {
              const uint32_t v = random();
              for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(v >> (8 * c));
            },
            guard);
        ASSERT_TRUE(rows.ok());
        const auto model = [&](uint8_t *first, int32_t) {
          const size_t given = static_cast<size_t>(stride) + 4 * static_cast<size_t>(width);
          std::vector<uint8_t> block(2 * static_cast<size_t>(stride));
          std::copy(first, first + given, block.begin());
          pxtest::ReferenceUsm(block, width, height, stride, s.radius, s.amount, s.threshold);
          std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(given), first);
        };
        const auto call = [&](uint8_t *first, int32_t row_step) {
          EXPECT_EQ(f_USM(first, width, height, row_step, s.radius, s.amount, s.threshold), 0);
        };
        EXPECT_TRUE(rows.SameBytes(model, call))
            << "width " << width << " stride " << stride
            << (guard == pxtest::PageGuard::kReadOnly ? ", read-only" : ", no access");
      }
}

TEST(USM, NoPixelsOrRefusedLayoutsLeaveEveryByte) {
  struct Case {
    int32_t width, height, stride;
  };
  for (const Case c : {Case{0, 3, 16}, Case{3, 0, 12}, Case{0, 3, 0},
                       // No height x stride block: refused.
                       Case{3, 2, -16}, Case{3, 2, 8}, Case{1, 3, 0}, Case{3, -1, 12}}) {
    TestImage img(c.width, c.height, c.stride, kFill);
    pxtest::FillPattern(img, 41);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Sharpen(img, Settings{1, 100, 0}), 0);
    EXPECT_EQ(FirstDifference(before, img.Bytes()), "")
        << c.width << " x " << c.height << ", stride " << c.stride;
  }
}

}  // namespace
}  // namespace pxtest
