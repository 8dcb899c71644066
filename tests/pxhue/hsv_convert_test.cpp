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
