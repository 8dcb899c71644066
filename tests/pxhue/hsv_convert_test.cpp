// RgbToHsv and HsvToRgb called directly. Floats are compared bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "hsv_convert.h"

using pxhue::HsvToRgb;
using pxhue::RgbToHsv;

namespace pxtest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

std::string Show(float f) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.9g)", static_cast<double>(f), static_cast<double>(f));
  return text;
}

// The exact nearest 32-bit floats to k / 255.
constexpr float k15 = 0x1.e1e1e2p-5f;
constexpr float k128 = 0x1.010102p-1f;
constexpr float k219 = 0x1.b7b7b8p-1f;
// 360 - 60 * (1/255 as a float), rounded to a float: the hue of (255, 0, 1).
constexpr float kLargestHue = 0x1.67c3c4p+8f;
// The float just below 30.
constexpr float kJustBelow30 = 0x1.dffffep+4f;

struct ToHsvCase {
  uint8_t R, G, B;
  float h;
  std::optional<float> s;  // not checked where left out
  float v;
};

std::ostream &operator<<(std::ostream &os, const ToHsvCase &c) {
  return os << "RGB (" << int{c.R} << "," << int{c.G} << "," << int{c.B} << ")";
}

class ToHsv : public ::testing::TestWithParam<ToHsvCase> {};

TEST_P(ToHsv, GivesExactFloats) {
  const ToHsvCase &c = GetParam();
  float h = kNaN, s = kNaN, v = kNaN;
  RgbToHsv(c.R, c.G, c.B, h, s, v);
  EXPECT_EQ(Bits(h), Bits(c.h)) << "h " << Show(h) << ", expected " << Show(c.h);
  if (c.s) {
    EXPECT_EQ(Bits(s), Bits(*c.s)) << "s " << Show(s) << ", expected " << Show(*c.s);
  }
  EXPECT_EQ(Bits(v), Bits(c.v)) << "v " << Show(v) << ", expected " << Show(c.v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToHsv,
    ::testing::Values(
        // Primaries and secondaries; ties for the largest channel go to red,
        // then green.
        ToHsvCase{255, 0, 0, 0.0f, 1.0f, 1.0f}, ToHsvCase{255, 255, 0, 60.0f, 1.0f, 1.0f},
        ToHsvCase{0, 255, 0, 120.0f, 1.0f, 1.0f}, ToHsvCase{0, 255, 255, 180.0f, 1.0f, 1.0f},
        ToHsvCase{0, 0, 255, 240.0f, 1.0f, 1.0f}, ToHsvCase{255, 0, 255, 300.0f, 1.0f, 1.0f},
        ToHsvCase{219, 219, 15, 60.0f, std::nullopt, k219},
        ToHsvCase{219, 15, 219, 300.0f, std::nullopt, k219},
        ToHsvCase{15, 219, 219, 180.0f, std::nullopt, k219},
        // Greys.
        ToHsvCase{0, 0, 0, 0.0f, 0.0f, 0.0f}, ToHsvCase{255, 255, 255, 0.0f, 0.0f, 1.0f},
        ToHsvCase{128, 128, 128, 0.0f, 0.0f, k128},
        // Rule 3 at its top, the product and quotient in 64-bit with one
        // rounding at the end.
        ToHsvCase{255, 0, 1, kLargestHue, 1.0f, 1.0f},
        ToHsvCase{219, 127, 35, kJustBelow30, std::nullopt, k219},
        ToHsvCase{0, 5, 15, 220.0f, 1.0f, k15}));

struct ToRgbCase {
  float h, s, v;
  uint8_t R, G, B;
};

std::ostream &operator<<(std::ostream &os, const ToRgbCase &c) {
  return os << "HSV (" << Show(c.h) << ", " << c.s << ", " << c.v << ")";
}

class ToRgb : public ::testing::TestWithParam<ToRgbCase> {};

TEST_P(ToRgb, GivesExpectedBytes) {
  const ToRgbCase &c = GetParam();
  uint8_t R = 0xAB, G = 0xAB, B = 0xAB;
  HsvToRgb(c.h, c.s, c.v, R, G, B);
  EXPECT_EQ(int{R}, int{c.R});
  EXPECT_EQ(int{G}, int{c.G});
  EXPECT_EQ(int{B}, int{c.B});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToRgb,
    ::testing::Values(
        ToRgbCase{0.0f, 1.0f, 1.0f, 255, 0, 0}, ToRgbCase{360.0f, 1.0f, 1.0f, 255, 0, 0},
        ToRgbCase{-360.0f, 1.0f, 1.0f, 255, 0, 0},
        // t = 0.5 gives 127.5, truncated.
        ToRgbCase{30.0f, 1.0f, 1.0f, 255, 127, 0}, ToRgbCase{60.0f, 1.0f, 1.0f, 255, 255, 0},
        ToRgbCase{120.0f, 1.0f, 1.0f, 0, 255, 0}, ToRgbCase{180.0f, 1.0f, 1.0f, 0, 255, 255},
        ToRgbCase{240.0f, 1.0f, 1.0f, 0, 0, 255}, ToRgbCase{300.0f, 1.0f, 1.0f, 255, 0, 255},
        ToRgbCase{-90.0f, 1.0f, 1.0f, 127, 0, 255}, ToRgbCase{270.0f, 1.0f, 1.0f, 127, 0, 255},
        ToRgbCase{90.0f, 0.5f, 1.0f, 191, 255, 127}, ToRgbCase{200.0f, 0.0f, 0.5f, 127, 127, 127},
        // 360 + h rounds to 360, which becomes 0.
        ToRgbCase{-0x1p-20f, 1.0f, 1.0f, 255, 0, 0}, ToRgbCase{-0x1p-16f, 1.0f, 1.0f, 255, 0, 0},
        // Sectors outside 0..5.
        ToRgbCase{370.0f, 1.0f, 1.0f, 0, 0, 0}, ToRgbCase{720.0f, 1.0f, 1.0f, 0, 0, 0},
        ToRgbCase{-420.0f, 1.0f, 1.0f, 0, 0, 0}, ToRgbCase{400.0f, 0.0f, 1.0f, 0, 0, 0},
        // Sector 0 with the fraction -2/3: t is negative and gives 0.
        ToRgbCase{-400.0f, 1.0f, 1.0f, 255, 0, 0},
        // No number, or an integer part past int32: a sector outside 0..5.
        ToRgbCase{kNaN, 1.0f, 1.0f, 0, 0, 0}, ToRgbCase{kNaN, 0.0f, 1.0f, 0, 0, 0},
        ToRgbCase{kInf, 0.0f, 1.0f, 0, 0, 0}, ToRgbCase{-kInf, 0.0f, 1.0f, 0, 0, 0},
        ToRgbCase{0x1p31f, 0.0f, 1.0f, 0, 0, 0}, ToRgbCase{0x1.fffffep30f, 0.0f, 1.0f, 0, 0, 0},
        ToRgbCase{-0x1p31f, 0.0f, 1.0f, 0, 0, 0}, ToRgbCase{3e38f, 1.0f, 1.0f, 0, 0, 0},
        ToRgbCase{-3e38f, 1.0f, 1.0f, 0, 0, 0},
        // s and v are not limited here; a NaN level gives 255.
        ToRgbCase{0.0f, kNaN, 1.0f, 255, 255, 255}, ToRgbCase{0.0f, 0.0f, kNaN, 255, 255, 255},
        ToRgbCase{0.0f, 1.0f, 2.0f, 255, 0, 0}, ToRgbCase{240.0f, 0.0f, 2.0f, 255, 255, 255},
        ToRgbCase{0.0f, 0.0f, -1.0f, 0, 0, 0}));

// With h = 220 the sector is 3 and f = 220 / 60 - 3 lies a little above 2/3
// in single precision, so q * 255 falls just short of 5.
TEST(RoundTrip, LowersAChannelByOneThroughTheFraction) {
  float h, s, v;
  RgbToHsv(0, 5, 15, h, s, v);
  uint8_t R, G, B;
  HsvToRgb(h, s, v, R, G, B);
  EXPECT_EQ(int{R}, 0);
  EXPECT_EQ(int{G}, 4);
  EXPECT_EQ(int{B}, 15);
}

// HsvToRgb's steps 3 to 6 written out for 0 <= h < 360, with the fraction f
// and the product f x s in the width the conversion uses (32-bit), or with
// either of them formed in 64-bit instead, to show which colours tell the
// widths apart.
enum class Widths { kAsDesigned, kFractionIn64Bit, kProductIn64Bit };

struct Rgb {
  int R, G, B;
  bool operator==(const Rgb &o) const { return R == o.R && G == o.G && B == o.B; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
  return os << "(" << c.R << "," << c.G << "," << c.B << ")";
}

Rgb StepsToRgb(float h, float s, float v, Widths widths) {
  const int32_t i = static_cast<int32_t>(h) / 60;
  const float f32 = h / 60.0f - static_cast<float>(i);
  const double f = widths == Widths::kFractionIn64Bit
                       ? static_cast<double>(h) / 60.0 - static_cast<double>(i)
                       : static_cast<double>(f32);
  const double sd = s, vd = v;
  const double fs = widths == Widths::kAsDesigned        ? static_cast<double>(f32 * s)
                    : widths == Widths::kProductIn64Bit ? static_cast<double>(f32) * sd
                                                        : f * sd;
  const auto p = static_cast<float>(vd * (1.0 - sd));
  const auto q = static_cast<float>(vd * (1.0 - fs));
  const auto t = static_cast<float>(vd * (1.0 - (1.0 - f) * sd));
  const float by_sector[6][3] = {{v, t, p}, {q, v, p}, {p, v, t},
                                 {p, q, v}, {t, p, v}, {v, p, q}};
  const auto level = [](float c) {
    const double x = static_cast<double>(c) * 255.0;
    return static_cast<int>(x < 0.0 ? 0.0 : x < 255.0 ? x : 255.0);
  };
  return {level(by_sector[i][0]), level(by_sector[i][1]), level(by_sector[i][2])};
}

struct WidthCase {
  Rgb in, out;
  bool fraction_tells, product_tells;  // whether the 64-bit variant differs
};

// Colours taken through RgbToHsv and back. The fraction f reaches both q and
// t; the product f x s only q (sectors 1, 3 and 5).
TEST(RoundTrip, FractionAndProductAreFormedIn32Bit) {
  const WidthCase cases[] = {
      {{0, 1, 3}, {0, 0, 3}, true, false},  // sector 3, q: f a little above 2/3
      {{0, 3, 1}, {0, 3, 0}, true, false},  // sector 2, t
      {{8, 6, 3}, {8, 6, 2}, true, false},  // sector 0, t
      {{1, 2, 6}, {0, 1, 6}, false, true},  // sector 3, q
      {{2, 6, 1}, {1, 6, 0}, false, true},  // sector 1, q
      {{1, 2, 5}, {0, 1, 5}, true, true},   // sector 3, q
  };
  for (const WidthCase &c : cases) {
    float h, s, v;
    RgbToHsv(static_cast<uint8_t>(c.in.R), static_cast<uint8_t>(c.in.G),
             static_cast<uint8_t>(c.in.B), h, s, v);
    uint8_t R, G, B;
    HsvToRgb(h, s, v, R, G, B);
    EXPECT_EQ((Rgb{R, G, B}), c.out) << "RGB " << c.in;
    EXPECT_EQ(StepsToRgb(h, s, v, Widths::kAsDesigned), c.out) << "RGB " << c.in;
    EXPECT_EQ(!(StepsToRgb(h, s, v, Widths::kFractionIn64Bit) == c.out), c.fraction_tells)
        << "RGB " << c.in << ": f in 64-bit gives "
        << StepsToRgb(h, s, v, Widths::kFractionIn64Bit);
    EXPECT_EQ(!(StepsToRgb(h, s, v, Widths::kProductIn64Bit) == c.out), c.product_tells)
        << "RGB " << c.in << ": f x s in 64-bit gives "
        << StepsToRgb(h, s, v, Widths::kProductIn64Bit);
  }
}

// Every colour: the hue in range, greys with h = s = 0, full saturation
// where the smallest byte is 0; back in RGB every grey and the largest
// channel exact, the other channels unchanged or one lower.
TEST(RoundTrip, EveryColour) {
  int64_t failures = 0;
  for (uint32_t c = 0; c < (1u << 24) && failures < 10; ++c) {
    const auto R0 = static_cast<uint8_t>(c >> 16);
    const auto G0 = static_cast<uint8_t>(c >> 8);
    const auto B0 = static_cast<uint8_t>(c);
    float h, s, v;
    RgbToHsv(R0, G0, B0, h, s, v);
    uint8_t R, G, B;
    HsvToRgb(h, s, v, R, G, B);

    const uint8_t hi = std::max({R0, G0, B0});
    const uint8_t lo = std::min({R0, G0, B0});
    bool ok = h >= 0.0f && h <= kLargestHue && s >= 0.0f && s <= 1.0f;
    if (hi == lo) ok = ok && h == 0.0f && s == 0.0f && R == R0 && G == G0 && B == B0;
    if (lo == 0 && hi != 0) ok = ok && s == 1.0f;
    const uint8_t in[3] = {R0, G0, B0}, out[3] = {R, G, B};
    for (int k = 0; k < 3; ++k) {
      if (in[k] == hi) {
        ok = ok && out[k] == in[k];
      } else {
        ok = ok && (out[k] == in[k] || out[k] + 1 == in[k]);
      }
    }
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "RGB (" << int{R0} << "," << int{G0} << "," << int{B0} << ") -> h "
                    << Show(h) << " s " << Show(s) << " v " << Show(v) << " -> ("
                    << int{R} << "," << int{G} << "," << int{B} << ")";
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace pxtest
