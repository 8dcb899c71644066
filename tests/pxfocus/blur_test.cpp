// f_FastGaussFilter through the built library, as a host calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

#include "focus_test_util.h"
#include "pxfocus.h"

namespace pxtest {
namespace {

constexpr uint8_t kFill = 7;

int32_t Blur(TestImage &img, float sigma) {
  return f_FastGaussFilter(img.image(), img.width(), img.height(), img.stride(), sigma);
}

// ---------------------------------------------------------------------------
// The kernel, recovered from what the blur does to isolated pixels.
//
// On a line of zeros, a lone pixel of value v contributes floor(v w(k) / S)
// to the output k taps away; on a line of 255s, a lone dip of v lowers that
// output by ceil(v w(k) / S). Both, for v = 1..255 at every tap, pin down the
// ratios w(k) / S; the search below finds every kernel of byte weights that
// fits, without assuming symmetry, a centre of 128 or a radius.

struct Bound {
  int value;     // v
  int quotient;  // floor or ceil of v w / S
  bool ceil;
};

struct LineObservations {
  int32_t reach;                         // taps -reach..reach observed
  std::vector<std::vector<Bound>> taps;  // index k + reach
};

LineObservations Observe(float sigma, int32_t reach, bool vertical) {
  const int32_t spacing = 2 * reach + 1;
  const int32_t n = spacing * 257;  // 255 pixels, 2 spacings of margin
  LineObservations obs{reach, std::vector<std::vector<Bound>>(static_cast<size_t>(spacing))};
  for (const bool dips : {false, true}) {
    const uint8_t background = dips ? 255 : 0;
    std::vector<Bgr> line(static_cast<size_t>(n), Grey(background));
    auto channel = [&](int v, int c) {
      // Three different orders of the values 1..255 over the three channels.
      const int value = c == 0 ? v : c == 1 ? 256 - v : 1 + (v * 37) % 255;
      return dips ? 255 - value : value;
    };
    for (int v = 1; v <= 255; ++v) {
      line[static_cast<size_t>(spacing * v)] =
          Bgr{static_cast<uint8_t>(channel(v, 0)), static_cast<uint8_t>(channel(v, 1)),
              static_cast<uint8_t>(channel(v, 2))};
    }
    TestImage img = pxtest::Line(line, vertical, vertical ? 4 : 4 * n, 0);
    Blur(img, sigma);
    for (int v = 1; v <= 255; ++v)
      for (int32_t k = -reach; k <= reach; ++k) {
        const Bgr out = pxtest::LineAt(img, vertical, spacing * v - k);
        const uint8_t got[3] = {out.B, out.G, out.R};
        for (int c = 0; c < 3; ++c) {
          const int value = dips ? 255 - channel(v, c) : channel(v, c);
          const int quotient = dips ? 255 - got[c] : got[c];
          obs.taps[static_cast<size_t>(k + reach)].push_back(Bound{value, quotient, dips});
        }
      }
  }
  return obs;
}

using Kernel = std::vector<int>;

void Enumerate(const std::vector<int> &lo, const std::vector<int> &hi, size_t at, int remaining,
               Kernel &current, std::vector<Kernel> &found) {
  if (found.size() > 300) return;  // far from unique: enough to fail
  if (at == lo.size()) {
    if (remaining == 0) found.push_back(current);
    return;
  }
  int rest_lo = 0, rest_hi = 0;
  for (size_t i = at + 1; i < lo.size(); ++i) {
    rest_lo += lo[i];
    rest_hi += hi[i];
  }
  for (int w = lo[at]; w <= hi[at]; ++w) {
    const int left = remaining - w;
    if (left < rest_lo || left > rest_hi) continue;
    current[at] = w;
    Enumerate(lo, hi, at + 1, left, current, found);
  }
}

// Every kernel of byte weights over the observed taps that explains all
// observations, its sum S being the sum of its weights.
std::vector<Kernel> FittingKernels(const LineObservations &obs) {
  const size_t taps = obs.taps.size();
  std::vector<Kernel> found;
  for (int S = 1; S <= 255 * static_cast<int>(taps); ++S) {
    std::vector<int> lo(taps, 0), hi(taps, 255);
    bool possible = true;
    for (size_t t = 0; t < taps && possible; ++t) {
      for (const Bound &b : obs.taps[t]) {
        // floor: q S <= v w < (q + 1) S; ceil: (q - 1) S < v w <= q S.
        const int low_product = b.ceil ? (b.quotient - 1) * S + 1 : b.quotient * S;
        const int high_product = b.ceil ? b.quotient * S : (b.quotient + 1) * S - 1;
        const int w_lo = low_product <= 0 ? 0 : (low_product + b.value - 1) / b.value;
        const int w_hi = high_product < 0 ? -1 : high_product / b.value;
        if (w_lo > lo[t]) lo[t] = w_lo;
        if (w_hi < hi[t]) hi[t] = w_hi;
      }
      possible = lo[t] <= hi[t];
    }
    if (!possible) continue;
    Kernel current(taps, 0);
    Enumerate(lo, hi, 0, S, current, found);
  }
  return found;
}

struct KernelCase {
  float sigma;
  Kernel weights;  // offsets -r..r
};

std::ostream &operator<<(std::ostream &os, const KernelCase &c) {
  return os << "sigma " << std::setprecision(9) << c.sigma;
}

class KernelTable : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTable, RecoveredFromTheBlurInBothDirections) {
  const KernelCase &c = GetParam();
  const auto r = static_cast<int32_t>(c.weights.size() / 2);
  // One zero tap beyond each end shows where the kernel stops.
  Kernel expected(1, 0);
  expected.insert(expected.end(), c.weights.begin(), c.weights.end());
  expected.push_back(0);
  const auto centre = static_cast<size_t>(r + 1);
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical pass (width 1)" : "horizontal pass (height 1)");
    const std::vector<Kernel> found = FittingKernels(Observe(c.sigma, r + 1, vertical));
    // Outputs depend on the ratios w(k) / S only, so 51 64 51 fits wherever
    // 102 128 102 does: every fit must be a multiple of the expected kernel.
    EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end())
        << "the expected kernel does not fit";
    for (const Kernel &k : found) {
      bool proportional = true;
      for (size_t i = 0; i < k.size(); ++i)
        proportional = proportional && k[i] * expected[centre] == expected[i] * k[centre];
      std::ostringstream os;
      for (int w : k) os << w << " ";
      EXPECT_TRUE(proportional) << "also fits: " << os.str();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelTable,
    ::testing::Values(KernelCase{0.5f, {128}}, KernelCase{-0.5f, {128}},
                      KernelCase{0.99999994f, {128}}, KernelCase{-0.99999994f, {128}},
                      // (2 sigma) sigma is 0 in single precision for these.
                      KernelCase{1e-30f, {128}}, KernelCase{-1e-30f, {128}},
                      KernelCase{1e-45f, {128}},
                      KernelCase{1.0f, {77, 128, 77}}, KernelCase{1.5f, {102, 128, 102}},
                      KernelCase{1.9f, {111, 128, 111}},
                      KernelCase{2.0f, {77, 112, 128, 112, 77}},
                      KernelCase{2.5f, {92, 118, 128, 118, 92}},
                      KernelCase{3.0f, {77, 102, 121, 128, 121, 102, 77}}));

// ---------------------------------------------------------------------------
// Three-pixel lines: mirror at the low edge, wrap at the high edge.

struct LineCase {
  bool vertical;
  int32_t stride;
  float sigma;
  std::vector<int> in, out;  // grey levels along the line
};

std::ostream &operator<<(std::ostream &os, const LineCase &c) {
  return os << (c.vertical ? "column" : "row") << " stride " << c.stride << " sigma "
            << c.sigma;
}

class BlurThreePixels : public ::testing::TestWithParam<LineCase> {};

TEST_P(BlurThreePixels, GiveExpectedGreysAnd255Elsewhere) {
  const LineCase &c = GetParam();
  std::vector<Bgr> in, out;
  for (int v : c.in) in.push_back(Grey(v));
  for (int v : c.out) out.push_back(Grey(v));
  TestImage img = pxtest::Line(in, c.vertical, c.stride, kFill);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Blur(img, c.sigma), 0);
  EXPECT_EQ(FirstDifference(BlurredStorage(before, img, out), img.Bytes()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlurThreePixels,
    ::testing::Values(
        // Pixel 0 reads 1, 0, 1; pixel 2 reads 1, 2, 0.
        LineCase{false, 12, 1.0f, {0, 90, 180}, {49, 90, 106}},
        LineCase{false, 16, 1.0f, {0, 90, 180}, {49, 90, 106}},
        LineCase{true, 4, 1.0f, {0, 90, 180}, {49, 90, 106}},
        LineCase{true, 8, 1.0f, {0, 90, 180}, {49, 90, 106}},
        // Same radius, wider weights 111 128 111.
        LineCase{false, 12, 1.9f, {0, 90, 180}, {57, 90, 94}},
        LineCase{true, 8, 1.9f, {0, 90, 180}, {57, 90, 94}},
        // Radius 2 on 3 pixels: pixel 0 reads 2, 1, 0, 1, 2; pixel 2 reads
        // 0, 1, 2, 0, 1.
        LineCase{false, 16, 2.5f, {0, 90, 180}, {99, 74, 76}},
        LineCase{true, 4, 2.5f, {0, 90, 180}, {99, 74, 76}}));

// Radius 3 on two pixels: column 0 reads 1, 0, 1, 0, 1, 0, 1 and column 1
// reads 0, 1, 0, 1, 0, 1, 0; each channel is on its own.
TEST(FastGaussFilter, KernelWiderThanTheLineKeepsApplyingTheEdgeRule) {
  for (const bool vertical : {false, true}) {
    TestImage img = pxtest::Line({Bgr{0, 255, 100}, Bgr{255, 0, 200}}, vertical,
                                    vertical ? 4 : 8, kFill);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Blur(img, 3.0f), 0);
    EXPECT_EQ(FirstDifference(BlurredStorage(before, img, {Bgr{138, 116, 154},
                                                           Bgr{116, 138, 145}}),
                              img.Bytes()),
              "")
        << (vertical ? "column" : "row");
  }
}

// The vertical pass works on the horizontal pass's truncated results, not on
// exact sums (a one-step 2-D filter gives 76 at the top left).
TEST(FastGaussFilter, TwoPassesOverARectangle) {
  TestImage img(3, 3, 16, kFill);
  img.FillPixels(Bgr{0, 200, 0});
  img.Set(1, 1, Bgr{255, 200, 0});
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Blur(img, 1.0f), 0);
  const int blue[3][3] = {{75, 62, 37}, {63, 52, 31}, {37, 31, 18}};
  std::vector<Bgr> out;
  for (const auto &row : blue)
    for (int b : row) out.push_back(Bgr{static_cast<uint8_t>(b), 200, 0});
  EXPECT_EQ(FirstDifference(BlurredStorage(before, img, out), img.Bytes()), "");
}

// A sigma below 1 in size has one weight of 128: colours stay, alpha and
// row tails become 255.
TEST(FastGaussFilter, SingleTapKernelKeepsColoursAndSetsTheRestTo255) {
  for (const float sigma : {0.5f, -0.5f, 0.99999994f, -0.999f, 1e-30f, -1e-38f}) {
    TestImage img(4, 3, 20, kFill);
    pxtest::FillPattern(img, 3);
    const std::vector<uint8_t> before = img.Bytes();
    const std::vector<Bgr> colours = Colours(img);
    EXPECT_EQ(Blur(img, sigma), 0);
    EXPECT_EQ(FirstDifference(BlurredStorage(before, img, colours), img.Bytes()), "")
        << "sigma " << sigma;
  }
}

// Each quotient is p S / S = p. Sigma 40000 and 70000 have 255 S past 2^31:
// sums of 255s show whether they overflow.
TEST(FastGaussFilter, UniformImagesKeepTheirColour) {
  for (const Bgr colour : {Bgr{255, 255, 255}, Bgr{3, 128, 250}, Bgr{0, 0, 0}})
    for (const float sigma : {0.5f, 1.0f, 2.5f, 3.0f, 7.5f, 40000.0f, 70000.0f}) {
      TestImage img(5, 4, 24, kFill);
      img.FillPixels(colour);
      const std::vector<uint8_t> before = img.Bytes();
      EXPECT_EQ(Blur(img, sigma), 0);
      EXPECT_EQ(FirstDifference(BlurredStorage(before, img, std::vector<Bgr>(20, colour)),
                                img.Bytes()),
                "")
          << "sigma " << sigma << " colour " << int{colour.B} << "," << int{colour.G} << ","
          << int{colour.R};
    }
}

TEST(FastGaussFilter, ZeroSigmaLeavesEveryByte) {
  for (const float sigma : {0.0f, -0.0f}) {
    TestImage img(4, 3, 20, kFill);
    pxtest::FillPattern(img, 5);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Blur(img, sigma), 0);
    EXPECT_EQ(FirstDifference(before, img.Bytes()), "") << "sigma " << sigma;
  }
}

// With no pixels the block is still rewritten: width 0 turns every byte of
// height x stride into 255; an empty block stays as it was.
TEST(FastGaussFilter, NoPixels) {
  struct Case {
    int32_t width, height, stride;
  };
  for (const Case c : {Case{0, 3, 16}, Case{0, 1, 4}, Case{-2, 2, 8}, Case{3, 0, 12},
                       Case{0, 3, 0}, Case{0, 0, 0}}) {
    TestImage img(c.width, c.height, c.stride, kFill);
    const std::vector<uint8_t> before = img.Bytes();
    EXPECT_EQ(Blur(img, 2.0f), 0);
    EXPECT_EQ(FirstDifference(BlurredStorage(before, img, {}), img.Bytes()), "")
        << c.width << " x " << c.height << ", stride " << c.stride;
  }
}

// A sigma without a kernel, or a layout that is no height x stride block
// (the passes would write past the working blocks), is refused: nothing is
// read or written.
struct RefusedCase {
  int32_t width, height, stride;
  float sigma;
};

std::ostream &operator<<(std::ostream &os, const RefusedCase &c) {
  return os << c.width << " x " << c.height << ", stride " << c.stride << ", sigma " << c.sigma;
}

class BlurRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BlurRefused, LeavesEveryByte) {
  const RefusedCase &c = GetParam();
  TestImage img(c.width, c.height, c.stride, kFill);
  pxtest::FillPattern(img, 9);
  const std::vector<uint8_t> before = img.Bytes();
  EXPECT_EQ(Blur(img, c.sigma), 0);
  EXPECT_EQ(FirstDifference(before, img.Bytes()), "");
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, BlurRefused,
    ::testing::Values(RefusedCase{3, 2, 16, -1.0f}, RefusedCase{3, 2, 16, -1.5f},
                      RefusedCase{3, 2, 16, -kInf},
                      RefusedCase{3, 2, 16, std::numeric_limits<float>::quiet_NaN()},
                      RefusedCase{3, 2, 16, -std::numeric_limits<float>::quiet_NaN()},
                      RefusedCase{3, 2, 16, 2147483648.0f}, RefusedCase{3, 2, 16, 1e30f},
                      RefusedCase{3, 2, 16, kInf},
                      RefusedCase{3, 2, -16, 1.0f},  // rows upward
                      RefusedCase{3, 2, 8, 1.0f},    // rows overlap
                      RefusedCase{1, 3, 0, 1.0f}, RefusedCase{3, 1, 11, 1.0f},
                      RefusedCase{3, -1, 12, 1.0f}));

// On a 32-bit platform 65537 x 65536 bytes does not fit size_t; cut to 32
// bits it would be 65536, and the blur would fill that many bytes with 255.
TEST(FastGaussFilter, BlockLargerThanTheAddressSpaceIsRefused) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every block size fits a 64-bit size_t";
  std::vector<uint8_t> storage(65536 + 128, kFill);
  const std::vector<uint8_t> before = storage;
  EXPECT_EQ(f_FastGaussFilter(storage.data() + 64, 0, 65537, 65536, 1.0f), 0);
  EXPECT_EQ(FirstDifference(before, storage), "");
}

}  // namespace
}  // namespace pxtest
