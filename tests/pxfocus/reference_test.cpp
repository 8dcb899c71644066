// The exports against the step-by-step model over many sizes, strides and
// kernels: runs of pixels, edges, kernels wider than the image, and the
// sums of very wide kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "focus_test_util.h"
#include "pxfocus.h"
#include "reference.h"

namespace pxtest {
namespace {

struct Size {
  int32_t width, height;
};

// The storage a call should leave: the guards and the fill as they were,
// the block as the model has it.
std::vector<uint8_t> Expected(TestImage &img, std::vector<uint8_t> block) {
  std::vector<uint8_t> expected = img.Bytes();
  const auto origin = static_cast<size_t>(img.layout().origin);
  std::copy(block.begin(), block.end(), expected.begin() + static_cast<std::ptrdiff_t>(origin));
  return expected;
}

std::vector<uint8_t> Block(TestImage &img) {
  return std::vector<uint8_t>(img.image(), img.image() + static_cast<size_t>(img.height()) *
                                                             static_cast<size_t>(img.stride()));
}

TEST(Reference, BlurMatchesTheModel) {
  const Size sizes[] = {{1, 1},  {1, 7},  {7, 1},  {2, 2},   {3, 5},  {5, 3},
                        {9, 9},  {64, 3}, {65, 2}, {130, 4}, {150, 40}};
  const float sigmas[] = {0.7f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.2f, 7.9f, 10.0f, 33.3f};
  uint32_t seed = 1;
  for (const Size s : sizes)
    for (const float sigma : sigmas)
      for (const int32_t pad : {0, 12}) {
        TestImage img(s.width, s.height, 4 * s.width + pad, 7);
        pxtest::FillPattern(img, seed++);
        std::vector<uint8_t> block = Block(img);
        pxtest::ReferenceBlur(block, img.width(), img.height(), img.stride(), sigma);
        const std::vector<uint8_t> expected = Expected(img, block);
        EXPECT_EQ(f_FastGaussFilter(img.image(), img.width(), img.height(), img.stride(), sigma),
                  0);
        ASSERT_EQ(FirstDifference(expected, img.Bytes()), "")
            << s.width << " x " << s.height << ", stride " << img.stride() << ", sigma "
            << sigma;
      }
}

// 255 x S near and past 2^30: sigma 19000 has the largest sums of the
// multiply-and-shift quotient, 20000 goes to 64-bit sums.
TEST(Reference, VeryWideKernelsMatchTheModel) {
  for (const float sigma : {19000.0f, 20000.0f}) {
    TestImage img(6, 5, 28, 7);
    pxtest::FillPattern(img, 77);
    std::vector<uint8_t> block = Block(img);
    pxtest::ReferenceBlur(block, img.width(), img.height(), img.stride(), sigma);
    const std::vector<uint8_t> expected = Expected(img, block);
    EXPECT_EQ(f_FastGaussFilter(img.image(), img.width(), img.height(), img.stride(), sigma), 0);
    EXPECT_EQ(FirstDifference(expected, img.Bytes()), "") << "sigma " << sigma;
  }
}

TEST(Reference, UsmMatchesTheModel) {
  const Size sizes[] = {{3, 5}, {9, 9}, {70, 6}, {150, 40}};
  struct Settings {
    int32_t radius, amount, threshold;
  };
  const Settings settings[] = {{1, 100, 0}, {1, 1, 0},    {2, 333, 10}, {5, 500, 0},
                               {5, 150, 60}, {37, 100, 10}, {100, 250, 3}};
  uint32_t seed = 500;
  for (const Size s : sizes)
    for (const Settings st : settings) {
      TestImage img(s.width, s.height, 4 * s.width + 8, 7);
      pxtest::FillPattern(img, seed++);
      std::vector<uint8_t> block = Block(img);
      pxtest::ReferenceUsm(block, img.width(), img.height(), img.stride(), st.radius, st.amount,
                           st.threshold);
      const std::vector<uint8_t> expected = Expected(img, block);
      EXPECT_EQ(f_USM(img.image(), img.width(), img.height(), img.stride(), st.radius,
                      st.amount, st.threshold),
                0);
      ASSERT_EQ(FirstDifference(expected, img.Bytes()), "")
          << s.width << " x " << s.height << ", radius " << st.radius << ", amount "
          << st.amount << ", threshold " << st.threshold;
    }
}

}  // namespace
}  // namespace pxtest
