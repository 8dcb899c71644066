// f_Saturation through the built library, as a host calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "px_protected_pages.h"
#include "px_fpstate.h"
#include "px_image.h"
#include "px_library.h"
#include "px_stackcall.h"
#include "pxvivid.h"

namespace pxtest {
namespace {

constexpr uint8_t kAlpha = 0x5A;

// A single row of pixels, packed, alpha kAlpha.
TestImage Row(const std::vector<Bgr> &pixels) { return pxtest::Row(pixels, kAlpha); }

// width x height pixels of assorted colours (greys and fully saturated ones
// among them) in rows padded by 12 bytes.
TestImage Assorted(int32_t width, int32_t height) {
  TestImage img(width, height, width * 4 + 12, kAlpha);
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Bgr c{next(), next(), next()};
      if ((x + y) % 11 == 0) c = Grey(c.B);
      if ((x + 3 * y) % 13 == 0) c.G = 255;
      if ((x + 5 * y) % 17 == 0) c.R = 0;
      img.Set(x, y, c);
    }
  return img;
}

int32_t Saturate(TestImage &img, int32_t amount) {
  return f_Saturation(img.image(), img.width(), img.height(), img.stride(), amount);
}

struct PixelCase {
  Bgr in;
  int32_t amount;
  Bgr out;
};

std::ostream &operator<<(std::ostream &os, const PixelCase &c) {
  return os << c.in << " amount " << c.amount;
}

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, GivesExpectedBytes) {
  const PixelCase &c = GetParam();
  TestImage img = Row({c.in});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Saturate(img, c.amount), 0);
  EXPECT_EQ(img.Get(0, 0), c.out) << "got " << img.Get(0, 0);
  ExpectOnlyColoursChanged(before, img);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePixel,
    ::testing::Values(
        // L = 125, S = 76: at 50 and above F = 16384 / 76 - 128 = 87, and
        // blue goes to -1 before the clamp.
        PixelCase{{50, 100, 200}, 50, {0, 83, 250}},
        PixelCase{{50, 100, 200}, 100, {0, 83, 250}},
        PixelCase{{50, 100, 200}, 150, {0, 83, 250}},
        PixelCase{{50, 100, 200}, INT32_MAX, {0, 83, 250}},
        PixelCase{{50, 100, 200}, -50, {87, 112, 162}},
        PixelCase{{50, 100, 200}, -100, {125, 125, 125}},
        PixelCase{{50, 100, 200}, -150, {125, 125, 125}},
        PixelCase{{50, 100, 200}, INT32_MIN, {125, 125, 125}},
        // F = 1 and F = -1: the shift floors, so products of -75 and -25
        // lower a channel by one while 75 and 25 leave it alone.
        PixelCase{{50, 100, 200}, 1, {49, 99, 200}},
        PixelCase{{50, 100, 200}, -1, {50, 100, 199}},
        PixelCase{{200, 150, 100}, -1, {199, 150, 100}},
        PixelCase{{10, 20, 30}, -1, {10, 20, 29}},
        // L of 128 or more: S is taken against 510 - sum.
        PixelCase{{250, 240, 230}, 100, {255, 240, 225}},
        PixelCase{{250, 240, 230}, -50, {245, 240, 235}},
        PixelCase{{240, 250, 130}, 30, {243, 254, 125}},
        // L = 150, F = 145: blue passes 255, red's -7250 / 128 floors to -57.
        PixelCase{{200, 150, 100}, 100, {255, 150, 43}},
        PixelCase{{10, 20, 30}, 100, {0, 20, 40}},
        // S = 0 below amount 100: d = 128 - k.
        PixelCase{{128, 127, 127}, 99, {191, 127, 127}},
        PixelCase{{65, 64, 64}, 99, {128, 64, 64}},
        // Fully saturated pixels only move towards grey.
        PixelCase{{0, 0, 255}, 100, {0, 0, 255}},
        PixelCase{{0, 0, 255}, -100, {127, 127, 127}},
        PixelCase{{30, 40, 35}, -100, {35, 35, 35}},
        // Greys stay as they are.
        PixelCase{{128, 128, 128}, 100, {128, 128, 128}},
        PixelCase{{0, 0, 0}, -100, {0, 0, 0}},
        PixelCase{{255, 255, 255}, 1, {255, 255, 255}}));

// Pixels with min 0 or max 255 have S = 128, hence F = 0, at every positive
// amount, however small their spread.
TEST(Saturation, FullySaturatedPixelsKeepTheirBytesAtEveryPositiveAmount) {
  const int levels[] = {0, 1, 2, 63, 64, 127, 128, 129, 190, 191, 253, 254, 255};
  std::vector<Bgr> pixels;
  for (int b : levels)
    for (int g : levels)
      for (int r : levels) {
        const int mn = std::min({b, g, r}), mx = std::max({b, g, r});
        if (mn != mx && (mn == 0 || mx == 255))
          pixels.push_back(Bgr{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                               static_cast<uint8_t>(r)});
      }
  TestImage img = Row(pixels);
  const std::vector<uint8_t> before = img.Bytes();
  for (int32_t amount = 1; amount <= 200; ++amount) {
    EXPECT_EQ(Saturate(img, amount), 0);
    ASSERT_EQ(FirstDifference(before, img.Bytes(), img.layout(),
                              {"", "", "amount " + std::to_string(amount)}),
              "");
  }
  Saturate(img, INT32_MAX);
  EXPECT_EQ(FirstDifference(before, img.Bytes(), img.layout(), {"", "", "amount INT32_MAX"}), "");
}

// Every pixel with max - min = 1, in all six arrangements of its two levels.
std::vector<Bgr> SpreadOfOne(int min_from, int min_to) {
  std::vector<Bgr> pixels;
  for (int mn = min_from; mn <= min_to; ++mn) {
    const auto lo = static_cast<uint8_t>(mn), hi = static_cast<uint8_t>(mn + 1);
    for (const Bgr c : {Bgr{hi, lo, lo}, Bgr{lo, hi, lo}, Bgr{lo, lo, hi}, Bgr{lo, hi, hi},
                        Bgr{hi, lo, hi}, Bgr{hi, hi, lo}})
      pixels.push_back(c);
  }
  return pixels;
}

// The channels at max gain `step` (clamped to 255), those at min stay.
Bgr RaiseMax(Bgr c, int step) {
  const int mx = std::max({c.B, c.G, c.R});
  auto raise = [&](uint8_t v) {
    return v == mx ? static_cast<uint8_t>(std::min(255, v + step)) : v;
  };
  return Bgr{raise(c.B), raise(c.G), raise(c.R)};
}

// At amount 100 and above, min 64..190 with a spread of 1 means S = 0 and
// no finite 16384 / S. Those pixels take the factor of S = 1, which their
// neighbours min 63 and 191 get: max + 127. Amount 99 (d = 2) gives max + 63.
TEST(Saturation, ZeroDivisorPixelsTakeTheLargestFactor) {
  struct Case {
    int32_t amount;
    int min_from, min_to, step;
  };
  for (const Case c : {Case{100, 64, 190, 127}, Case{150, 64, 190, 127},
                       Case{INT32_MAX, 64, 190, 127}, Case{100, 63, 63, 127},
                       Case{100, 191, 191, 127}, Case{99, 64, 190, 63}}) {
    const std::vector<Bgr> pixels = SpreadOfOne(c.min_from, c.min_to);
    TestImage img = Row(pixels);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Saturate(img, c.amount), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const Bgr got = img.Get(static_cast<int32_t>(i), 0);
      ASSERT_EQ(got, RaiseMax(pixels[i], c.step))
          << pixels[i] << " at amount " << c.amount << " gave " << got;
    }
    ExpectOnlyColoursChanged(before, img);
  }
}

// Below zero F = k, so the channel 128 above L moves by k itself: k equals
// amount * 128 / 100 truncated for every amount.
TEST(Saturation, NegativeAmountsScaleByTheTruncatedQuotient) {
  for (int32_t amount = -1; amount >= -100; --amount) {
    TestImage img = Row({Bgr{0, 0, 255}});
    Saturate(img, amount);
    ASSERT_EQ(img.Get(0, 0).R, 255 + amount * 128 / 100) << "amount " << amount;
  }
}

TEST(Saturation, MinusHundredTurnsEveryPixelGreyAtItsLightness) {
  for (int32_t amount : {-100, -101, -150, INT32_MIN}) {
    TestImage img = Assorted(37, 11);
    TestImage in = img;
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Saturate(img, amount), 0);
    for (int32_t y = 0; y < img.height(); ++y)
      for (int32_t x = 0; x < img.width(); ++x) {
        const Bgr c = in.Get(x, y);
        const int L = (std::min({c.B, c.G, c.R}) + std::max({c.B, c.G, c.R})) / 2;
        ASSERT_EQ(img.Get(x, y), Grey(L)) << c << " at amount " << amount;
      }
    ExpectOnlyColoursChanged(before, img);
  }
}

TEST(Saturation, AmountsOutsideTheRangeActAsTheBounds) {
  struct Case {
    int32_t amount, bound;
  };
  for (const Case c : {Case{101, 100}, Case{150, 100}, Case{INT32_MAX, 100},
                       Case{-101, -100}, Case{-150, -100}, Case{INT32_MIN, -100}}) {
    TestImage clamped = Assorted(37, 11);
    TestImage bound = Assorted(37, 11);
    Saturate(clamped, c.amount);
    Saturate(bound, c.bound);
    EXPECT_EQ(FirstDifference(bound.Bytes(), clamped.Bytes(), bound.layout(),
                              {"", "", "amount " + std::to_string(c.amount) + " against " +
                                           std::to_string(c.bound)}),
              "");
  }
  // The bounds themselves do change the image, so the comparison means something.
  TestImage plus = Assorted(37, 11), minus = Assorted(37, 11);
  const TestImage original = plus;
  Saturate(plus, 100);
  Saturate(minus, -100);
  EXPECT_NE(FirstDifference(original.Bytes(), plus.Bytes()), "");
  EXPECT_NE(FirstDifference(original.Bytes(), minus.Bytes()), "");
}

// Read-only pages of greys: any write to them faults.
TEST(Saturation, GreyPixelsAreNotWritten) {
  pxtest::ProtectedPages pages(256 * 4);
  ASSERT_TRUE(pages.ok());
  for (int level = 0; level < 256; ++level)
    for (int c = 0; c < 3; ++c) pages.data()[level * 4 + c] = static_cast<uint8_t>(level);
  ASSERT_TRUE(pages.ReadOnly());
  for (int32_t amount : {1, 50, 99, 100, 1000, -1, -50, -100, -1000}) {
    EXPECT_EQ(f_Saturation(pages.data(), 16, 16, 64, amount), 0);
    EXPECT_EQ(f_Saturation(pages.data(), 256, 1, 0, amount), 0);
  }
}

// Inaccessible pages: amount 0, or no pixels, must not read a byte.
TEST(Saturation, NothingToDoDoesNotAccessTheBuffer) {
  pxtest::ProtectedPages pages(64 * 64 * 4);
  ASSERT_TRUE(pages.ok());
  ASSERT_TRUE(pages.NoAccess());
  uint8_t *image = pages.data();
  struct Call {
    int32_t width, height, stride, amount;
  };
  for (const Call c : {Call{64, 64, 256, 0}, Call{64, 64, -256, 0}, Call{INT32_MAX, 1, 0, 0},
                       Call{0, 64, 256, 50}, Call{64, 0, 256, 50}, Call{0, 0, 256, -50},
                       Call{-3, 2, 256, 100}, Call{2, -3, 256, -100}, Call{-2, -2, 8, 1},
                       Call{INT32_MIN, 1, 0, 1}, Call{1, INT32_MIN, 4, -1}}) {
    EXPECT_EQ(f_Saturation(image, c.width, c.height, c.stride, c.amount), 0)
        << c.width << " x " << c.height << " amount " << c.amount;
  }
  EXPECT_EQ(f_Saturation(nullptr, 640, 480, 2560, 0), 0);
}

TEST(Saturation, PaddedStrideKeepsRowTails) {
  const std::vector<Bgr> colours = {{12, 200, 45}, {250, 3, 99}, {60, 60, 61},
                                    {10, 128, 250}, {77, 14, 190}, {33, 33, 200}};
  TestImage packed(3, 2, 12, kAlpha);
  TestImage padded(3, 2, 20, kAlpha);
  for (int32_t i = 0; i < 6; ++i) {
    packed.Set(i % 3, i / 3, colours[static_cast<size_t>(i)]);
    padded.Set(i % 3, i / 3, colours[static_cast<size_t>(i)]);
  }
  const std::vector<uint8_t> before = padded.Bytes();
  Saturate(packed, 70);
  EXPECT_EQ(Saturate(padded, 70), 0);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(padded.Get(i % 3, i / 3), packed.Get(i % 3, i / 3)) << i;
    EXPECT_FALSE(packed.Get(i % 3, i / 3) == colours[static_cast<size_t>(i)]) << i;
  }
  ExpectOnlyColoursChanged(before, padded);
}

TEST(Saturation, NegativeStrideWalksUpward) {
  TestImage img(2, 3, -8, kAlpha);  // row y lies 8 * y bytes below row 0
  const std::vector<PixelCase> cases = {
      {{50, 100, 200}, -50, {87, 112, 162}}, {{250, 240, 230}, -50, {245, 240, 235}},
      {{0, 0, 255}, -50, {63, 63, 191}},     {{128, 128, 128}, -50, {128, 128, 128}},
      {{30, 40, 35}, -50, {32, 37, 35}},     {{200, 150, 100}, -50, {175, 150, 125}}};
  for (int32_t i = 0; i < 6; ++i) img.Set(i % 2, i / 2, cases[static_cast<size_t>(i)].in);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Saturate(img, -50), 0);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(img.Get(i % 2, i / 2), cases[static_cast<size_t>(i)].out)
        << cases[static_cast<size_t>(i)];
  ExpectOnlyColoursChanged(before, img);
}

enum class Walk { kTopFirst, kBottomFirst, kEachAddressOnce };

// Overlapping rows adjusted one pixel at a time at the pixel's own address,
// pixels from the left: rows from the top (the expected bytes), from the
// bottom, or each distinct pixel address only once (two wrong walks).
TestImage OnePixelAtATime(const TestImage &start, int32_t amount, Walk walk) {
  TestImage img = start;
  std::vector<const uint8_t *> done;
  for (int32_t i = 0; i < img.height(); ++i) {
    const int32_t y = walk == Walk::kBottomFirst ? img.height() - 1 - i : i;
    for (int32_t x = 0; x < img.width(); ++x) {
      uint8_t *px = img.Pixel(x, y);
      if (walk == Walk::kEachAddressOnce) {
        if (std::find(done.begin(), done.end(), px) != done.end()) continue;
        done.push_back(px);
      }
      f_Saturation(px, 1, 1, 4, amount);
    }
  }
  return img;
}

TEST(Saturation, OverlappingRowsAreAdjustedOncePerRowFromTheTop) {
  // Pale enough that a second pass still changes them.
  const std::vector<Bgr> colours = {{100, 120, 140}, {150, 110, 130}, {90, 100, 96},
                                    {120, 140, 130}, {80, 110, 100},  {135, 120, 110}};
  struct Case {
    int32_t width, height, stride;
  };
  // Stride 4 and 0: whole pixels shared by rows, adjusted twice or three
  // times. Stride 6 and 2: rows half a pixel apart, so one pixel's red and
  // alpha are the next row's blue and green, and the order of rows matters.
  for (const Case c : {Case{2, 2, 4}, Case{3, 3, 4}, Case{2, 3, 0}, Case{2, 2, 6},
                       Case{3, 3, 6}, Case{2, 3, 2}}) {
    for (int32_t amount : {60, -60}) {
      TestImage img(c.width, c.height, c.stride, kAlpha);
      size_t n = 0;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) img.Set(x, y, colours[n++ % colours.size()]);
      const TestImage start = img;
      const TestImage expected = OnePixelAtATime(start, amount, Walk::kTopFirst);
      const std::vector<uint8_t> before = img.Bytes();
      EXPECT_EQ(Saturate(img, amount), 0);
      EXPECT_EQ(FirstDifference(expected.Bytes(), img.Bytes(), img.layout(),
                                {"",
                                 std::to_string(c.width) + " x " + std::to_string(c.height) +
                                     " stride " + std::to_string(c.stride),
                                 "amount " + std::to_string(amount)}),
                "");
      ExpectOnlyColoursChanged(before, img);
      // The colours are such that a wrong walk would give other bytes.
      const bool bottom_differs =
          OnePixelAtATime(start, amount, Walk::kBottomFirst).Bytes() != expected.Bytes();
      const bool once_differs =
          OnePixelAtATime(start, amount, Walk::kEachAddressOnce).Bytes() != expected.Bytes();
      EXPECT_TRUE(c.stride % 4 == 0 ? once_differs : bottom_differs)
          << "stride " << c.stride << " amount " << amount;
    }
  }
}

// A host that unmasks exceptions, rounds another way or flushes denormals
// gets the same bytes, and its own state back.
class HostFpState : public ::testing::TestWithParam<pxtest::HostState> {};

TEST_P(HostFpState, SameBytesAndStateRestored) {
  const pxtest::HostState h = GetParam();
  const std::vector<PixelCase> cases = {{{50, 100, 200}, 1, {49, 99, 200}},
                                        {{50, 100, 200}, 50, {0, 83, 250}},
                                        {{128, 127, 127}, 99, {191, 127, 127}},
                                        {{50, 100, 200}, -50, {87, 112, 162}},
                                        {{250, 240, 230}, 100, {255, 240, 225}}};
  std::vector<TestImage> images;
  for (const PixelCase &c : cases) images.push_back(Row({c.in}));
  const pxtest::FpRun run = pxtest::RunWithFpState(h.x87_control, h.mxcsr, [&] {
    for (size_t i = 0; i < cases.size(); ++i) Saturate(images[i], cases[i].amount);
  });
  EXPECT_EQ(run.after, run.before);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(images[i].Get(0, 0), cases[i].out) << cases[i];
}

// Every exception unmasked, inexact included, besides the usual states.
std::vector<pxtest::HostState> SaturationHostStates() {
  std::vector<pxtest::HostState> states = pxtest::HostStates();
  states.push_back(pxtest::HostState{0x0340, 0x0000});
  return states;
}

INSTANTIATE_TEST_SUITE_P(States, HostFpState, ::testing::ValuesIn(SaturationHostStates()));

#if defined(__GLIBC__)
TEST(Saturation, HostRoundingAndTrapsSetThroughFenv) {
  TestImage img = Row({Bgr{50, 100, 200}, Bgr{128, 127, 127}});
  const int traps = FE_ALL_EXCEPT;
  const pxtest::FenvState after = pxtest::RunWithFenv(FE_DOWNWARD, traps, [&] {
    Saturate(img, 99);
  });
  EXPECT_EQ(after, (pxtest::FenvState{FE_DOWNWARD, traps, 0}));
  EXPECT_EQ(img.Get(0, 0), (Bgr{0, 83, 250}));
  EXPECT_EQ(img.Get(1, 0), (Bgr{191, 127, 127}));
}
#endif

TEST(Saturation, LoadsByNameAndFindsThePlainExport) {
  pxtest::Library lib(pxtest::LibraryFileName("pxvivid"));
  ASSERT_TRUE(lib.loaded()) << lib.error();
  auto fn = reinterpret_cast<f_Saturation_fn>(lib.Symbol("f_Saturation"));
  ASSERT_NE(fn, nullptr);
  TestImage img = Row({Bgr{50, 100, 200}});
  EXPECT_EQ(fn(img.image(), 1, 1, 4, 50), 0);
  EXPECT_EQ(img.Get(0, 0), (Bgr{0, 83, 250}));
}

TEST(Saturation, CallWithStackAlignedTo4Only) {
  if (!pxtest::kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    TestImage img = Row({Bgr{50, 100, 200}, Bgr{250, 240, 230}});
    const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(img.image())),
                             2, 1, 8, 100};
    const uint32_t result =
        pxtest::CallWithStackOffset(reinterpret_cast<const void *>(&f_Saturation), args, 5, offset);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(img.Get(0, 0), (Bgr{0, 83, 250})) << "stack offset " << offset;
    EXPECT_EQ(img.Get(1, 0), (Bgr{255, 240, 225})) << "stack offset " << offset;
  }
}

}  // namespace
}  // namespace pxtest
