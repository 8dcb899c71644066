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
#include "px_fpstate.h"
#include "px_protected_pages.h"
#include "px_stackcall.h"
#include "saturation_row.h"
#include "vivid_rows.h"

using pxvivid::Isa;
using pxvivid::RowsFor;
using pxvivid::Saturation;

namespace {

const pxvivid::VividRows &RowsC() { return RowsFor(Isa::kC); }

// The vector sets this build has rows for and this CPU runs. A set that is
// compiled must come back as its own table, never as a quiet fallback.
std::vector<Isa> VectorIsas() {
  std::vector<Isa> isas;
  for (Isa isa : pxvivid::kAllIsas)
    if (isa != Isa::kC && pxvivid::IsaCompiled(isa) && pxvivid::CpuSupports(isa))
      isas.push_back(isa);
  return isas;
}

class Path : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    const Isa isa = GetParam();
    if (!pxvivid::IsaCompiled(isa)) GTEST_SKIP() << pxvivid::IsaName(isa) << " not built";
    if (!pxvivid::CpuSupports(isa)) GTEST_SKIP() << pxvivid::IsaName(isa) << " not on this CPU";
    ASSERT_EQ(RowsFor(isa).isa, isa) << "asked for " << pxvivid::IsaName(isa);
  }
  const pxvivid::VividRows &Rows() const { return RowsFor(GetParam()); }
};

std::string IsaParamName(const ::testing::TestParamInfo<Isa> &info) {
  return pxvivid::IsaName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Isas, Path, ::testing::Values(Isa::kSSE2, Isa::kAVX2), IsaParamName);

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
struct Divisions {
  void (*saturations)(const int32_t *, const int32_t *, int32_t *, int32_t);
  void (*factors)(const int32_t *, int32_t *, int32_t);
};

Divisions DivisionsOf(Isa isa) {
#if defined(PX_ISA_AVX2)
  if (isa == Isa::kAVX2)
    return {pxvivid::avx2::PixelSaturations_AVX2, pxvivid::avx2::FactorQuotients_AVX2};
#endif
  (void)isa;
  return {pxvivid::sse2::PixelSaturations_SSE2, pxvivid::sse2::FactorQuotients_SSE2};
}

TEST_P(Path, DivisionsEqualTheIntegerOnesOverEveryPair) {
  const Divisions divisions = DivisionsOf(GetParam());
  std::vector<int32_t> delta, D, S;
  for (int32_t divisor = 1; divisor <= 255; ++divisor)
    for (int32_t spread = 0; spread <= divisor; ++spread) {
      delta.push_back(spread);
      D.push_back(divisor);
    }
  const size_t pairs = delta.size();
  ASSERT_EQ(pairs, size_t{255} * 258 / 2);
  // A whole number of vectors; the padding repeats the first pair.
  while (delta.size() % 8 != 0) {
    delta.push_back(delta[0]);
    D.push_back(D[0]);
  }
  S.assign(delta.size(), -1);
  divisions.saturations(delta.data(), D.data(), S.data(), static_cast<int32_t>(delta.size()));
  int32_t wrong = 0;
  for (size_t i = 0; i < pairs; ++i)
    if (S[i] != delta[i] * 128 / D[i] && wrong++ < 5)
      ADD_FAILURE() << delta[i] << " * 128 / " << D[i] << " gave " << S[i];
  EXPECT_EQ(wrong, 0);

  std::vector<int32_t> d, q(128, -1);
  for (int32_t divisor = 1; divisor <= 128; ++divisor) d.push_back(divisor);
  divisions.factors(d.data(), q.data(), 128);
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(q[i], 16384 / d[i]) << "16384 / " << d[i];
}

// A buffer for any stride, its first pixel at a chosen address modulo 64
// (copies too), with guards around the bytes the rows may reach; every byte
// starts as a pattern and the colour bytes of the pixels are then filled.
class PathImage {
 public:
  PathImage(int32_t width, int32_t height, int32_t stride, uint32_t misalign)
      : width_(width), height_(height), stride_(stride), misalign_(misalign) {
    const int64_t last = int64_t{height - 1} * stride;
    const int64_t low = last < 0 ? last : 0;
    const int64_t high = (last > 0 ? last : 0) + int64_t{width} * 4;
    size_ = static_cast<size_t>(high - low) + 2 * kGuard;
    storage_.resize(size_ + 64);
    const size_t first = kGuard + static_cast<size_t>(-low);
    const auto address = reinterpret_cast<uintptr_t>(storage_.data() + first);
    base_ = (misalign + 64 - address % 64) % 64;
    origin_ = base_ + first;
    for (size_t i = 0; i < size_; ++i) storage_[base_ + i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
  }
  PathImage(const PathImage &o) : PathImage(o.width_, o.height_, o.stride_, o.misalign_) {
    std::memcpy(storage_.data() + base_, o.storage_.data() + o.base_, size_);
  }
  PathImage &operator=(const PathImage &) = delete;

  uint8_t *image() { return storage_.data() + origin_; }
  uint8_t *Pixel(int32_t x, int32_t y) {
    return image() + (int64_t{y} * stride_ + int64_t{x} * 4);
  }
  int32_t Run(int32_t amount, const pxvivid::VividRows &rows) {
    return Saturation(image(), width_, height_, stride_, amount, rows);
  }
  // The pixels' bytes and the guards around them.
  std::vector<uint8_t> bytes() const {
    const auto from = storage_.begin() + static_cast<std::ptrdiff_t>(base_);
    return std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(size_));
  }
  // True at the positions of bytes() that are colour bytes of a pixel.
  std::vector<bool> ColourBytes() const {
    std::vector<bool> mask(size_, false);
    const int64_t first = static_cast<int64_t>(origin_ - base_);
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        for (int64_t c = 0; c < 3; ++c)
          mask[static_cast<size_t>(first + int64_t{y} * stride_ + int64_t{x} * 4 + c)] = true;
    return mask;
  }

 private:
  static constexpr size_t kGuard = 64;
  int32_t width_, height_, stride_;
  uint32_t misalign_;
  size_t size_ = 0, base_ = 0, origin_ = 0;
  std::vector<uint8_t> storage_;
};

// Colours that reach every branch: random ones, greys, min 0 or max 255,
// spreads of one (the S = 0 pixels), and L on both sides of 128.
class Colours {
 public:
  explicit Colours(uint32_t seed) : state_(seed) {}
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
  uint32_t Random() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }
  uint32_t state_;
};

struct Shape {
  int32_t width, height, stride;
  uint32_t misalign;
};

std::ostream &operator<<(std::ostream &os, const Shape &s) {
  return os << s.width << " x " << s.height << " stride " << s.stride << " at +" << s.misalign;
}

// Widths 1 to twice the widest step (16 pixels) and some, over one and two
// blocks (64 pixels) and their remainders, each packed, padded, upside down
// and overlapping, at several start addresses.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 37; ++w) widths.push_back(w);
  // The vector rows take positive amounts in blocks of 64 pixels.
  for (int32_t w : {47, 48, 49, 63, 64, 65, 71, 100, 127, 128, 129, 136, 200}) widths.push_back(w);
  uint32_t misalign = 0;
  for (int32_t w : widths) {
    const int32_t packed = 4 * w;
    std::vector<int32_t> strides = {packed, packed + 4, packed + 7, -packed, -(packed + 12)};
    if (w > 1) strides.insert(strides.end(), {packed - 4, packed - 6, -(packed - 2), 0, 2});
    for (int32_t stride : strides) {
      shapes.push_back(Shape{w, 3, stride, misalign});
      misalign = (misalign + 5) % 64;
    }
  }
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
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) colours.Next(start.Pixel(x, y));
    const std::vector<bool> colour = start.ColourBytes();
    const std::vector<uint8_t> before = start.bytes();
    for (int32_t amount : kAmounts) {
      PathImage want = start, got = start;
      ASSERT_EQ(want.Run(amount, RowsC()), 0);
      ASSERT_EQ(got.Run(amount, Rows()), 0);
      const std::vector<uint8_t> after = got.bytes();
      ASSERT_EQ(after, want.bytes()) << s << ", amount " << amount;
      for (size_t i = 0; i < colour.size(); ++i) {
        if (colour[i]) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i << ", " << s;
      }
    }
  }
}

// Rows whose last byte is the last one before a page without access: a
// vector that reads or writes one byte too far faults.
TEST_P(Path, NothingPastTheLastPixelAtAPageEnd) {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
  for (int32_t w : {63, 64, 65, 71, 128, 129, 135}) widths.push_back(w);
  for (int32_t width : widths)
    for (int32_t stride : {4 * width, 4 * width + 8}) {
      const int32_t height = 2;
      const size_t bytes = static_cast<size_t>(stride + 4 * width);
      pxtest::PageEndBuffer buffer(bytes);
      ASSERT_TRUE(buffer.ok());
      std::vector<uint8_t> want(bytes);
      Colours colours(static_cast<uint32_t>(width));
      for (size_t i = 0; i < bytes; ++i) want[i] = static_cast<uint8_t>(i * 11);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          colours.Next(&want[static_cast<size_t>(y * stride + 4 * x)]);
      for (int32_t amount : {50, -50}) {
        std::vector<uint8_t> expected = want;
        std::memcpy(buffer.data(), want.data(), bytes);
        Saturation(expected.data(), width, height, stride, amount, RowsC());
        Saturation(buffer.data(), width, height, stride, amount, Rows());
        ASSERT_EQ(std::memcmp(buffer.data(), expected.data(), bytes), 0)
            << "width " << width << " stride " << stride << " amount " << amount;
      }
      // Upside down: the first row is the one at the page end.
      std::vector<uint8_t> expected = want;
      std::memcpy(buffer.data(), want.data(), bytes);
      Saturation(expected.data() + stride, width, height, -stride, 100, RowsC());
      Saturation(buffer.data() + stride, width, height, -stride, 100, Rows());
      ASSERT_EQ(std::memcmp(buffer.data(), expected.data(), bytes), 0) << "width " << width;
    }
}

// Read-only greys: a group of pixels that are all grey is not stored.
TEST_P(Path, GreyPixelsAreNotWritten) {
  pxtest::ProtectedPages pages(4096);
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

// A host that unmasks every exception (inexact included), rounds another way
// or flushes denormals gets the bytes of the scalar rows under the default
// state, and its own state back.
TEST_P(Path, HostFloatingPointStates) {
  std::vector<pxtest::HostState> states = pxtest::HostStates();
  states.push_back(pxtest::HostState{0x0340, 0x0000});
  const Shape s{133, 5, 133 * 4 + 4, 1};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(99);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) colours.Next(start.Pixel(x, y));
  for (int32_t amount : {100, 99, 33, -70}) {
    PathImage want = start;
    want.Run(amount, RowsC());
    for (const pxtest::HostState &h : states) {
      PathImage got = start;
      const pxtest::FpRun run =
          pxtest::RunWithFpState(h.x87_control, h.mxcsr, [&] { got.Run(amount, Rows()); });
      EXPECT_EQ(run.after, run.before) << h;
      EXPECT_EQ(got.bytes(), want.bytes()) << h << " amount " << amount;
    }
  }
}

// The image walk as a cdecl function of 32-bit arguments, for the stack
// alignment test; it notes where it found the stack, as bit (frame % 32) / 4.
uint32_t g_stack_residues = 0;

int32_t WalkWithIsa(uint8_t *image, int32_t width, int32_t height, int32_t stride,
                    int32_t amount, int32_t isa) {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  g_stack_residues |= 1u << (frame % 32 / 4);
  return Saturation(image, width, height, stride, amount, RowsFor(static_cast<Isa>(isa)));
}

// CallWithStackOffset aligns the stack to 16 before it offsets it; 16 more
// bytes below this frame give the other half of each 32-byte slot.
__attribute__((noinline)) uint32_t CallWalkWithPad(size_t pad, const uint32_t *args,
                                                   uint32_t offset) {
  volatile uint8_t *padding = static_cast<uint8_t *>(__builtin_alloca(pad + 1));
  padding[0] = 0;
  return pxtest::CallWithStackOffset(reinterpret_cast<const void *>(&WalkWithIsa), args, 6,
                                     offset);
}

// 32-bit hosts built with MSVC or Delphi keep the stack aligned to 4 bytes
// only; the vector rows (and any 32-byte spill of the AVX2 ones) must not
// depend on more. Every 4-byte position modulo 32 is tried, over rows long
// enough for whole blocks of the vector rows.
TEST_P(Path, StackAlignedTo4Only) {
  if (!pxtest::kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  const Shape s{150, 3, 150 * 4, 0};
  PathImage start(s.width, s.height, s.stride, s.misalign);
  Colours colours(7);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) colours.Next(start.Pixel(x, y));
  g_stack_residues = 0;
  for (int32_t amount : {100, 50, -50}) {
    PathImage want = start;
    want.Run(amount, RowsC());
    for (size_t pad = 0; pad <= 48; pad += 16)
      for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        PathImage got = start;
        const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(got.image())),
                                 static_cast<uint32_t>(s.width),
                                 static_cast<uint32_t>(s.height),
                                 static_cast<uint32_t>(s.stride),
                                 static_cast<uint32_t>(amount),
                                 static_cast<uint32_t>(GetParam())};
        EXPECT_EQ(CallWalkWithPad(pad, args, offset), 0u);
        EXPECT_EQ(got.bytes(), want.bytes())
            << "stack offset " << offset << " pad " << pad << " amount " << amount;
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

TEST(Paths, EveryColourOnEveryPath) {
  const std::vector<Isa> isas = VectorIsas();
  ASSERT_FALSE(isas.empty());
  constexpr int32_t kSide = 4096;
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  std::vector<uint8_t> want(kBytes), got(kBytes);
  auto fill = [](std::vector<uint8_t> &image) {
    for (uint32_t colour = 0; colour < (1u << 24); ++colour) {
      const uint32_t pixel = colour | ((colour * 2654435761u) & 0xFF000000u);
      std::memcpy(&image[size_t{colour} * 4], &pixel, 4);
    }
  };
  for (int32_t amount : kEveryColourAmounts) {
    fill(want);
    Saturation(want.data(), kSide, kSide, kSide * 4, amount, RowsC());
    for (Isa isa : isas) {
      ASSERT_EQ(RowsFor(isa).isa, isa);
      fill(got);
      Saturation(got.data(), kSide, kSide, kSide * 4, amount, RowsFor(isa));
      if (got == want) continue;
      size_t i = 0;
      while (got[i] == want[i]) ++i;
      const size_t px = i / 4 * 4;
      FAIL() << pxvivid::IsaName(isa) << " amount " << amount << ": colour 0x" << std::hex
             << (px / 4) << " gave " << int{got[px]} << "," << int{got[px + 1]} << ","
             << int{got[px + 2]} << "," << int{got[px + 3]} << " instead of " << int{want[px]}
             << "," << int{want[px + 1]} << "," << int{want[px + 2]} << "," << int{want[px + 3]};
    }
  }
}

}  // namespace
