// Each instruction set's rows of f_HSVAdjust against the scalar row, byte for
// byte, through the internal entry that takes a table of rows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu.h"
#include "hue.h"
#include "hue_rows.h"
#include "px_bytes.h"
#include "px_isa_test.h"
#include "px_path_image.h"
#include "px_protected_pages.h"
#include "px_stackcall.h"

namespace pxtest {
namespace {

using pxhue::HueRows;
using pxhue::Isa;
using pxhue::RowsFor;

PXTEST_ISA_PACKAGE(HueSets, pxhue);

// Each vector set's rows against the plain rows, and every set's rows, the
// plain ones included, at a page end.
using HuePath = IsaTest<HueSets>;
class HueAnyPath : public IsaTest<HueSets> {};
PXTEST_INSTANTIATE_VECTOR_ISAS(HuePath, HueSets);
PXTEST_INSTANTIATE_ALL_ISAS(HueAnyPath, HueSets);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Shift {
  float hue, saturation, value;
};

std::ostream &operator<<(std::ostream &os, const Shift &s) {
  return os << "hue " << s.hue << " sat " << s.saturation << " val " << s.value;
}

int32_t Adjust(uint8_t *image, int32_t width, int32_t height, int32_t stride, Shift s,
               const HueRows &rows) {
  return pxhue::HsvAdjust(image, width, height, stride, s.hue, s.saturation, s.value, rows);
}

TEST(HueRows, EachCompiledSetHasItsOwnTable) {
  for (const Isa isa : pxhue::kAllIsas) {
    const Isa expected = pxhue::IsaCompiled(isa) ? isa : Isa::kC;
    EXPECT_EQ(RowsFor(isa).isa, expected) << pxhue::IsaName(isa);
    EXPECT_NE(RowsFor(isa).adjust_row, nullptr);
  }
  std::string tested;
  for (const auto &set : CheckedRunnableSets<HueSets>(false))
    tested += std::string(" ") + set.name();
  std::printf("vector rows compared here:%s\n", tested.empty() ? " none" : tested.c_str());
}

// A small deterministic generator: colours biased towards 0, 255 and ties
// between channels, where the hue rules and the limits meet.
struct Colours {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  void Pixel(uint8_t *px) {
    const uint32_t kind = Next() % 8;
    for (int c = 0; c < 3; ++c) {
      const uint32_t n = Next();
      px[c] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(n);
    }
    if (kind == 2) px[1] = px[2];
    if (kind == 3) px[0] = px[2];
    if (kind == 4) px[0] = px[1] = px[2];
  }
};

// A buffer for width x height pixels at `stride`, starting `misalign` bytes
// past a 64-byte boundary, with guard bytes all round, its pixels coloured
// from `seed`. Every byte that is not a colour byte holds a pattern.
PathImage Canvas(int32_t width, int32_t height, int32_t stride, int32_t misalign,
                         uint32_t seed) {
  PathImage canvas(width, height, stride, static_cast<uint32_t>(misalign),
                           [](size_t i) { return static_cast<uint8_t>(i * 29 + 7); });
  Colours colours{seed};
  canvas.ForEachPixel([&](uint8_t *px) { colours.Pixel(px); });
  return canvas;
}

template <typename T>
std::string Text(const T &value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

const Shift kShapeShifts[] = {
    {40, 0.15f, 0.05f}, {0, 0, 0}, {-400, 0.3f, -0.2f}, {200, -0.5f, 0.5f}};

struct Shape {
  int32_t width, height, stride, misalign;
};

std::ostream &operator<<(std::ostream &os, const Shape &s) {
  return os << s.width << "x" << s.height << " stride " << s.stride << " misalign " << s.misalign;
}

// Widths 1 to twice the widest vector (8 pixels) and a few more, about one
// and two runs of 64 pixels (where a row's last run meets its last group),
// each packed, padded, negative and overlapping, at several misalignments.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 2 * 8 + 3; ++w) widths.push_back(w);
  for (const int32_t w : {31, 33, 63, 64, 65, 67, 68, 71, 72, 73, 100, 131, 135, 136, 137, 141})
    widths.push_back(w);
  for (const int32_t w : widths)
    for (const int32_t misalign : {0, 1, 3, 4, 13}) {
      shapes.push_back({w, 3, 4 * w, misalign});
      shapes.push_back({w, 3, 4 * w + 13, misalign});
      shapes.push_back({w, 3, -(4 * w + 5), misalign});
      shapes.push_back({w, 4, w > 1 ? 4 * (w - 1) : 2, misalign});  // last pixel shared
      shapes.push_back({w, 5, 2, misalign});                        // rows 2 bytes apart
    }
  return shapes;
}

TEST_P(HuePath, ShapesMatchTheScalarRow) {
  uint32_t seed = 1;
  for (const Shape &shape : Shapes())
    for (const Shift &shift : kShapeShifts) {
      auto want = Canvas(shape.width, shape.height, shape.stride, shape.misalign, seed);
      auto got = Canvas(shape.width, shape.height, shape.stride, shape.misalign, seed++);
      ASSERT_EQ(Adjust(want.image(), shape.width, shape.height, shape.stride, shift, RowsC()), 0);
      ASSERT_EQ(Adjust(got.image(), shape.width, shape.height, shape.stride, shift, Rows()), 0);
      ASSERT_EQ(FirstDifference(want.bytes(), got.bytes(), want.layout(),
                                {IsaName(), Text(shape), Text(shift)}),
                "");
    }
}

// Two rows whose last pixel's byte 3 is the first byte of a guard page, for
// every path, the scalar one included: without access, a row that reads past
// its last colour byte faults; read-only, so does one that stores to byte 3,
// even the value it read. Widths 1 to 70, so that every remainder of every
// group meets the page end, and a few of more than one run of 64 pixels;
// packed and padded, and upside down.
std::vector<int32_t> PageEndWidths() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (const int32_t w : {71, 72, 73, 135, 136, 137, 139}) widths.push_back(w);
  return widths;
}

TEST_P(HueAnyPath, NothingPastTheLastColourByteAtAPageEnd) {
  const Shift shifts[] = {{40, 0.15f, 0.05f}, {-400, 0.3f, -0.2f}};
  for (const PageGuard guard : {PageGuard::kNoAccess, PageGuard::kReadOnly})
    for (const int32_t width : PageEndWidths())
      for (const int32_t stride : {4 * width, 4 * width + 4, 4 * width + 7}) {
        Colours colours{static_cast<uint32_t>(width * 7 + stride)};
        PageEndRows page_end(
            width, stride, [&](uint8_t *px) { colours.Pixel(px); }, guard);
        ASSERT_TRUE(page_end.ok());
        const int32_t height = PageEndRows::kHeight;
        for (const Shift &shift : shifts)
          for (const bool upside_down : {false, true})
            ASSERT_TRUE(page_end.SameBytes(
                [&](uint8_t *image, int32_t step) {
                  ASSERT_EQ(Adjust(image, width, height, step, shift, RowsC()), 0);
                },
                [&](uint8_t *image, int32_t step) {
                  ASSERT_EQ(Adjust(image, width, height, step, shift, Rows()), 0);
                },
                upside_down))
                << IsaName() << (guard == PageGuard::kNoAccess ? " no access" : " read-only")
                << " width " << width << " stride " << stride << " " << shift
                << (upside_down ? " upside down" : "");
      }
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Hosts built with MSVC or Delphi keep the stack aligned to 4 bytes only;
// vector code that spills to the stack must still give the scalar bytes.
TEST_P(HuePath, StackAlignedTo4OnlyGivesTheScalarBytes) {
  if (!kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  using Entry =
      int32_t (*)(uint8_t *, int32_t, int32_t, int32_t, float, float, float, const HueRows &);
  const Entry entry = &pxhue::HsvAdjust;
  const HueRows &rows = Rows();
  for (const uint32_t offset : {0u, 4u, 8u, 12u})
    for (const Shift &shift : kShapeShifts) {
      auto want = Canvas(37, 3, 4 * 37 + 8, 1, offset + 100);
      auto got = Canvas(37, 3, 4 * 37 + 8, 1, offset + 100);
      ASSERT_EQ(Adjust(want.image(), 37, 3, want.stride(), shift, RowsC()), 0);
      const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(got.image())),
                               37,
                               3,
                               static_cast<uint32_t>(got.stride()),
                               FloatBits(shift.hue),
                               FloatBits(shift.saturation),
                               FloatBits(shift.value),
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows))};
      EXPECT_EQ(CallWithStackOffset(reinterpret_cast<const void *>(entry), args, 8, offset), 0u);
      EXPECT_EQ(FirstDifference(want.bytes(), got.bytes(), want.layout(),
                                {IsaName(), "stack offset " + std::to_string(offset), Text(shift)}),
                "");
    }
}

// Settings that between them reach every branch: the hue wrap and its edges
// (sums of exactly 360 and -360), hues that end beyond 360 or below -360,
// not-a-number and infinite shifts, and both ends of the saturation and
// value limits.
const Shift kAllColourShifts[] = {
    {0, 0, 0},          {40, 0.15f, 0.05f}, {370, 0, 0},         {730, 0.2f, -0.1f},
    {-400, 0, 0},       {-420, 0.5f, 0},    {kNaN, 0, 0},        {-0x1p-20f, 0, 0},
    {-30, kNaN, -kInf}, {150, kInf, kNaN},  {0, -1, 1},          {300, 1, -1},
    {-200, -0.3f, 0.6f}, {360, 0.1f, 0},    {-360, 0, -0.1f},    {kInf, 0, 0},
    {-kInf, 0.3f, 0}};

// All 2^24 colours in slabs of 1024 x 1024, each slab through the scalar row
// and through the set's row.
TEST_P(HuePath, AllColoursMatchTheScalarRow) {
  constexpr int32_t kSide = 1024;
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  std::vector<uint8_t> input(kBytes), want(kBytes), got(kBytes);
  for (const Shift &shift : kAllColourShifts) {
    for (uint32_t slab = 0; slab < 16; ++slab) {
      for (uint32_t k = 0; k < kSide * kSide; ++k) {
        const uint32_t c = slab << 20 | k;
        input[4 * k + 0] = static_cast<uint8_t>(c);
        input[4 * k + 1] = static_cast<uint8_t>(c >> 8);
        input[4 * k + 2] = static_cast<uint8_t>(c >> 16);
        input[4 * k + 3] = static_cast<uint8_t>(k * 13u + 5u);
      }
      want = input;
      ASSERT_EQ(Adjust(want.data(), kSide, kSide, kSide * 4, shift, RowsC()), 0);
      got = input;
      ASSERT_EQ(Adjust(got.data(), kSide, kSide, kSide * 4, shift, Rows()), 0);
      // Colour slab << 20 | row << 10 | pixel.
      ASSERT_EQ(FirstDifference(want, got, ImageLayout{0, kSide, kSide, kSide * 4},
                                {IsaName(), "slab " + std::to_string(slab), Text(shift)}),
                "");
    }
  }
}

// The vector rows scale a byte c without a division: from a = c * 0x010101
// (the AVX2 row converts that integer, the SSE2 row multiplies the float c
// by 65793), the float one more in a's bits (0 stays 0) is 2^24 times the
// 64-bit quotient c / 255 rounded to 32-bit for every byte; the rows keep
// the factor 2^24 until v.
TEST(HueRows, ByteScaledIn32BitIsTheProductOneMoreInItsBits) {
  for (int byte = 0; byte < 256; ++byte) {
    const float want = static_cast<float>(static_cast<double>(byte) / 255.0);
    volatile float a = static_cast<float>(byte * 0x010101);
    volatile float by_product = static_cast<float>(byte);
    EXPECT_EQ(by_product * 65793.0f, a) << byte;
    uint32_t bits = 0;
    const float exact = a;
    std::memcpy(&bits, &exact, sizeof bits);
    if (bits != 0) ++bits;
    float scaled = 0.0f;
    std::memcpy(&scaled, &bits, sizeof scaled);
    EXPECT_EQ(scaled, want * 0x1p24f) << byte;
    volatile float back = scaled;
    EXPECT_EQ(back * 0x1p-24f, want) << byte;
  }
}

// The vector rows divide the integer part of a hue in 0..359 by 60 as
// (n * 1093) >> 16.
TEST(HueRows, SectorByMultiplyAndShiftEqualsTheDivision) {
  for (int32_t n = 0; n < 360; ++n) EXPECT_EQ((n * 1093) >> 16, n / 60) << n;
}

// The vector rows turn a channel result c in 0..1 into its byte by one
// 32-bit product: for every float from -0 to 1, c * 255 rounded to 32-bit
// truncates to the same integer as the scalar code's exact 64-bit product.
TEST(HueRows, AllFloatsOfAChannelGiveThe64BitLevel) {
  int64_t failures = 0;
  const auto check = [&](float c) {
    const auto want = static_cast<int32_t>(static_cast<double>(c) * 255.0);
    volatile float cv = c;
    const auto got = static_cast<int32_t>(cv * 255.0f);
    if (got != want && ++failures <= 5)
      ADD_FAILURE() << "c " << c << " (bits " << FloatBits(c) << "): " << got << ", 64-bit "
                    << want;
  };
  check(-0.0f);
  for (uint32_t bits = 0; bits <= 0x3F800000u; ++bits) {
    float c;
    std::memcpy(&c, &bits, sizeof c);
    check(c);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace pxtest
