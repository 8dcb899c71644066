// Each instruction set's rows of f_Saturation against the scalar rows, byte
// for byte, through the core's image walk: shapes and strides, page ends,
// read-only greys, host floating-point states, hostile stack alignment and
// every colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cpu.h"
#include "px_bytes.h"
#include "px_fpstate.h"
#include "px_isa_test.h"
#include "px_path_image.h"
#include "px_protected_pages.h"
#include "px_stackcall.h"
#include "vivid.h"
#include "vivid_rows.h"

namespace pxtest {
namespace {

using pxvivid::Isa;
using pxvivid::RowsFor;
using pxvivid::Saturation;

PXTEST_ISA_PACKAGE(VividSets, pxvivid);

// Path: each vector set against the plain rows. AnyPath: every set, the
// plain one included, for what a call must not touch.
class Path : public IsaTest<VividSets> {};
class AnyPath : public IsaTest<VividSets> {};
PXTEST_INSTANTIATE_VECTOR_ISAS(Path, VividSets);
PXTEST_INSTANTIATE_ALL_ISAS(AnyPath, VividSets);

TEST(Paths, BothBuildsHaveSse2Rows) {
  EXPECT_TRUE(pxvivid::IsaCompiled(Isa::kSSE2));
  EXPECT_EQ(RowsFor(Isa::kSSE2).isa, Isa::kSSE2);
  EXPECT_EQ(RowsFor(Isa::kC).isa, Isa::kC);
}

// The two divisions of each vector row, run through the row's own code over
// every pair the rows can meet: S = delta * 128 / D with 0 <= delta <= D <=
// 255 (D is sum or 510 - sum, at least delta; greys reach it with D taken as
// 1), and 16384 / d with d = 1..128 (d is S or 128 - k, at least 1). Each
// must equal the integer division, which truncates.
TEST_P(Path, DivisionsEqualTheIntegerOnesOverEveryPair) {
  ASSERT_NE(Rows().pixel_saturations, nullptr);
  ASSERT_NE(Rows().factor_quotients, nullptr);
  std::vector<int32_t> delta, D, S;
  for (int32_t divisor = 1; divisor <= 255; ++divisor)
    for (int32_t spread = 0; spread <= divisor; ++spread) {
      delta.push_back(spread);
      D.push_back(divisor);
    }
  const size_t pairs = delta.size();
  ASSERT_EQ(pairs, size_t{255} * 258 / 2);
  // A whole number of vectors of up to 64 lanes; the padding repeats the
  // first pair.
  while (delta.size() % 64 != 0) {
    delta.push_back(delta[0]);
    D.push_back(D[0]);
  }
  S.assign(delta.size(), -1);
  Rows().pixel_saturations(delta.data(), D.data(), S.data(), static_cast<int32_t>(delta.size()));
  int32_t wrong = 0;
  for (size_t i = 0; i < pairs; ++i)
    if (S[i] != delta[i] * 128 / D[i] && wrong++ < 5)
      ADD_FAILURE() << delta[i] << " * 128 / " << D[i] << " gave " << S[i];
  EXPECT_EQ(wrong, 0);

  std::vector<int32_t> d, q(128, -1);
  for (int32_t divisor = 1; divisor <= 128; ++divisor) d.push_back(divisor);
  Rows().factor_quotients(d.data(), q.data(), 128);
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(q[i], 16384 / d[i]) << "16384 / " << d[i];
}


int32_t Adjust(PathImage &image, int32_t amount, const pxvivid::VividRows &rows) {
  return Saturation(image.image(), image.width(), image.height(), image.stride(), amount, rows);
}

// Colours that reach every branch: random ones, greys, min 0 or max 255,
// spreads of one (the S = 0 pixels), and L on both sides of 128.
class Colours {
 public:
  explicit Colours(uint32_t seed) : random_(seed) {}
  void Next(uint8_t *px) {
    const uint32_t kind = Random() % 6;
    auto byte = [this] { return static_cast<uint8_t>(Random()); };
    uint8_t c[3] = {byte(), byte(), byte()};
    if (kind == 1) c[1] = c[2] = c[0];
    if (kind == 2) c[Random() % 3] = (Random() & 1) ? 255 : 0;
    if (kind == 3) {
      const auto lo = static_cast<uint8_t>(60 + Random() % 135);
      for (uint8_t &v : c) v = static_cast<uint8_t>(lo + (Random() & 1));
    }
    if (kind == 4)
      for (uint8_t &v : c) v = static_cast<uint8_t>(v | 0x80);
    std::memcpy(px, c, 3);
  }

 private:
  uint32_t Random() { return random_(); }
  PathRandom random_;
};

using Shape = PathShape;

// Widths 1 to twice the widest step (16 pixels) and some, over one and two
// blocks (64 pixels) and their remainders, each packed, padded, upside down
// and overlapping, at several start addresses.
std::vector<Shape> Shapes() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 37; ++w) widths.push_back(w);
  // The vector rows take positive amounts in blocks of 64 pixels.
  for (int32_t w : {47, 48, 49, 63, 64, 65, 71, 100, 127, 128, 129, 136, 200}) widths.push_back(w);
  std::vector<Shape> shapes = PathShapes(widths);
  shapes.push_back(Shape{1, 1, 4, 0});
  shapes.push_back(Shape{17, 1, 68, 3});
  return shapes;
}

constexpr int32_t kAmounts[] = {100, 99, 50, 1, -1, -50, -100, 150, -150};

TEST_P(Path, SameBytesAsTheScalarRowsOverShapes) {
  uint32_t seed = 1;
  for (const Shape &s : Shapes()) {
    PathImage start(s.width, s.height, s.stride, s.misalign);
    Colours colours(seed++);
    start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
    for (int32_t amount : kAmounts)
      ASSERT_TRUE(SameBytesAsPlain(
          start, [&](PathImage &image) { return Adjust(image, amount, RowsC()); },
          [&](PathImage &image) { return Adjust(image, amount, Rows()); }))
          << s << ", amount " << amount;
  }
}

// Rows that end at the last pixel's byte 2, its byte 3 the first byte of a
// guard page: without access, a vector that reads that byte (or beyond)
// faults; read-only, so does any store that covers it, even one that puts
// back the value it read. Every width up to beyond four times the widest
// step and some over the blocks of 64 pixels, packed and padded, the right
// way up and upside down (the first row at the page end), both branches.
TEST_P(AnyPath, NothingPastTheLastPixelAtAPageEnd) {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {71, 128, 129, 135}) widths.push_back(w);
  const int32_t height = PageEndRows::kHeight;
  for (const PageGuard guard : {PageGuard::kNoAccess, PageGuard::kReadOnly})
    for (int32_t width : widths)
      for (int32_t stride : {4 * width, 4 * width + 8}) {
        Colours colours(static_cast<uint32_t>(width));
        PageEndRows rows(
            width, stride, [&](uint8_t *px) { colours.Next(px); }, guard);
        ASSERT_TRUE(rows.ok());
        for (const bool upside_down : {false, true})
          for (int32_t amount : {50, -50, 100})
            ASSERT_TRUE(rows.SameBytes(
                [&](uint8_t *image, int32_t step) {
                  Saturation(image, width, height, step, amount, RowsC());
                },
                [&](uint8_t *image, int32_t step) {
                  Saturation(image, width, height, step, amount, Rows());
                },
                upside_down))
                << (guard == PageGuard::kReadOnly ? "read-only" : "no access")
                << " width " << width << " stride " << stride << (upside_down ? " upside down" : "")
                << " amount " << amount;
      }
}

// Read-only greys: a group of pixels that are all grey is not stored.
TEST_P(AnyPath, GreyPixelsAreNotWritten) {
  ProtectedPages pages(4096);
  ASSERT_TRUE(pages.ok());
  for (int32_t i = 0; i < 1024; ++i)
    for (int32_t c = 0; c < 3; ++c) pages.data()[4 * i + c] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(pages.ReadOnly());
  for (int32_t amount : {100, 50, 1, -1, -100})
    for (int32_t width : {1, 4, 7, 8, 9, 16, 31, 64, 65, 128}) {
      EXPECT_EQ(Saturation(pages.data() + 4, width, 3, 4 * width + 4, amount, Rows()), 0);
      EXPECT_EQ(Saturation(pages.data() + 4 * 1023, width, 8, -4 * width, amount, Rows()), 0);
    }
}

// A grey is not written even beside colours in the same vector: a row of
// colours, then a page of greys that is read-only, then colours again, the
// page starting at every position within the widest step and block. At an
// offset of one byte the last colour before the page has its byte 3 on it,
// so a store that covers that byte faults too. The colours come out as the
// plain rows leave them.
TEST_P(AnyPath, GreysBetweenColoursAreNotWritten) {
  constexpr size_t kPage = ProtectedPages::kPage;
  constexpr int32_t kGreys = static_cast<int32_t>(kPage / 4);
  ProtectedPages pages(3 * kPage);
  ASSERT_TRUE(pages.ok());
  uint8_t *const base = pages.data();
  std::memset(base + kPage, 0x5A, kPage);  // every pixel whose colour lies here is grey
  ASSERT_TRUE(pages.ReadOnly(kPage, kPage));
  for (size_t offset : {size_t{0}, size_t{1}})
    for (int32_t before = 1; before <= 65; ++before) {
      const int32_t after = 1 + before * 5 % 17;
      const int32_t width = before + kGreys + after;
      uint8_t *const row = base + kPage - 4 * before + offset;
      for (int32_t amount : {100, 50, 1, -1, -100}) {
        // The writable pages: a pattern, and colours that are not grey.
        Colours colours(static_cast<uint32_t>(before * 8 + amount));
        for (size_t i = 0; i < kPage; ++i) {
          base[i] = static_cast<uint8_t>(i * 13 + 7);
          base[2 * kPage + i] = static_cast<uint8_t>(i * 29 + 3);
        }
        for (int32_t x = 0; x < width; ++x) {
          if (x == before) x += kGreys;
          uint8_t *px = row + 4 * x;
          colours.Next(px);
          if (px[0] == px[1] && px[1] == px[2]) px[0] = static_cast<uint8_t>(px[0] ^ 0x80);
        }
        std::vector<uint8_t> want(base, base + 3 * kPage);
        Saturation(want.data() + (row - base), width, 1, 4 * width, amount, RowsC());
        ASSERT_EQ(Saturation(row, width, 1, 4 * width, amount, Rows()), 0);
        ASSERT_EQ(FirstDifference(want, std::vector<uint8_t>(base, base + 3 * kPage),
                                  ImageLayout{row - base, width, 1, 4 * width},
                                  {IsaName(),
                                   "offset " + std::to_string(offset) + ", " +
                                       std::to_string(before) + " colours before the greys",
                                   "amount " + std::to_string(amount)}),
                  "");
      }
    }
}

// A host that unmasks every exception (inexact included), rounds another way
// or flushes denormals gets the bytes of the scalar rows under the default
// state, and its own state back.
TEST_P(Path, HostFloatingPointStates) {
  const Shape s{133, 5, 133 * 4 + 4, 1};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(99);
  start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
  for (int32_t amount : {100, 99, 33, -70}) {
    PathImage want = start;
    Adjust(want, amount, RowsC());
    ExpectSameBytesInHostStates(
        start, want, [&](PathImage &got) { Adjust(got, amount, Rows()); },
        "amount " + std::to_string(amount));
  }
}

// Where the stack test met the stack at its calls, as bit (sp % 32) / 4.
uint32_t g_stack_residues = 0;

// The walk itself (cdecl, the table by address), so that no frame of the
// test's realigns the stack before it. CallWithStackOffset aligns the stack
// to 16 before it offsets it; 16 more bytes below this frame give the other
// half of each 32-byte slot.
__attribute__((noinline)) uint32_t CallWalkWithPad(size_t pad, const uint32_t *args,
                                                   uint32_t offset) {
  volatile uint8_t *padding = static_cast<uint8_t *>(__builtin_alloca(pad + 1));
  padding[0] = 0;
  uint32_t at_call = 0;
  const uint32_t result = CallWithStackOffset(reinterpret_cast<const void *>(&Saturation), args,
                                              6, offset, &at_call);
  g_stack_residues |= 1u << (at_call % 32 / 4);
  return result;
}

// 32-bit hosts built with MSVC or Delphi keep the stack aligned to 4 bytes
// only; the vector rows (and any 32-byte spill of the AVX2 ones) must not
// depend on more. Every 4-byte position modulo 32 is tried, over rows long
// enough for whole blocks of the vector rows.
TEST_P(Path, StackAlignedTo4Only) {
  if (!kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  const Shape s{150, 3, 150 * 4, 0};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(7);
  start.ForEachPixel([&](uint8_t *px) { colours.Next(px); });
  g_stack_residues = 0;
  for (int32_t amount : {100, 50, -50}) {
    PathImage want = start;
    Adjust(want, amount, RowsC());
    for (size_t pad = 0; pad <= 48; pad += 16)
      for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        PathImage got = start;
        const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(got.image())),
                                 static_cast<uint32_t>(s.width),
                                 static_cast<uint32_t>(s.height),
                                 static_cast<uint32_t>(s.stride),
                                 static_cast<uint32_t>(amount),
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Rows()))};
        EXPECT_EQ(CallWalkWithPad(pad, args, offset), 0u);
        EXPECT_EQ(FirstDifference(want.bytes(), got.bytes(), want.layout(),
                                  {IsaName(),
                                   "stack offset " + std::to_string(offset) + " pad " +
                                       std::to_string(pad),
                                   "amount " + std::to_string(amount)}),
                  "");
      }
  }
  EXPECT_EQ(g_stack_residues, 0xFFu) << "positions modulo 32 reached, one bit per 4 bytes";
}

// Every one of the 2^24 colours, in a 4096 x 4096 image whose alpha bytes
// carry a pattern, at amounts that reach each branch: the clamp ends (150,
// the largest int, -150, the smallest), 100 (k = 128: d = S always, and the
// zero divisor), 99 (k = 126, the largest k below 128: d = 128 - k = 2 for
// S = 0 and 1), 50 (both kinds of d), 1 (k = 1: d = 127 unless S = 127 or
// 128), -1 (the smallest negative factor), -50, and -100 (k = -128: grey).
constexpr int32_t kEveryColourAmounts[] = {
    150, std::numeric_limits<int32_t>::max(), 100, 99, 50, 1,
    -1,  -50, -100, -150, std::numeric_limits<int32_t>::min()};

TEST_P(Path, EveryColour) {
  constexpr int32_t kSide = kEveryColourSide;
  std::vector<uint8_t> want, got;
  for (int32_t amount : kEveryColourAmounts) {
    FillEveryColour(want);
    Saturation(want.data(), kSide, kSide, kSide * 4, amount, RowsC());
    FillEveryColour(got);
    Saturation(got.data(), kSide, kSide, kSide * 4, amount, Rows());
    ASSERT_EQ(FirstDifference(want, got, EveryColourLayout(),
                              {IsaName(), "every colour", "amount " + std::to_string(amount)}),
              "");
  }
}

}  // namespace
}  // namespace pxtest
