// Every path of the core (the rows of each instruction set this CPU has,
// folded taps, nested boxes with 32-bit and with 64-bit sums, a ring of rows
// and a block of them) against the plain model of the blur and of the
// sharpening, byte for byte, over a table of shapes, a seeded random sweep
// and every allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "focus.h"
#include "focus_edge.h"
#include "focus_kernel.h"
#include "focus_rows.h"
#include "fp_env.h"
#include "px_isa_test.h"
#include "px_path_image.h"
#include "px_protected_pages.h"
#include "px_stackcall.h"
#include "reference.h"

namespace pxtest {
namespace {

using pxfocus::BlurFetch;
using pxfocus::BlurKernel;
using pxfocus::BlurPlan;
using pxfocus::BlurStore;
using pxfocus::FocusRows;
using pxfocus::Isa;

struct Path {
  Isa isa;
  BlurKernel kernel;
  BlurStore store;
  bool vnni;  // the AVX-512 table with the VNNI taps
};

std::string PathName(const Path &p) {
  static const char *const kKernels[] = {"auto", "taps", "boxes", "wide"};
  static const char *const kStores[] = {"auto", "ring", "block"};
  std::string name = pxfocus::IsaName(p.isa);
  if (p.vnni) name += "+VNNI";
  name += "/";
  name += kKernels[static_cast<int>(p.kernel)];
  name += "/";
  name += kStores[static_cast<int>(p.store)];
  return name;
}

// The path's plan. The caller's next rows are fetched ahead in every test
// (by default only blocks larger than the tests' take it).
BlurPlan PlanOf(const Path &p) { return BlurPlan{p.kernel, p.store, BlurFetch::kAlways}; }

PXTEST_ISA_PACKAGE(FocusSets, pxfocus);

// FocusPath: every set, the plain one included, against the plain model.
// FocusVectorPath: the sets besides the plain one.
class FocusPath : public IsaTest<FocusSets> {};
class FocusVectorPath : public IsaTest<FocusSets> {};
PXTEST_INSTANTIATE_ALL_ISAS(FocusPath, FocusSets);
PXTEST_INSTANTIATE_VECTOR_ISAS(FocusVectorPath, FocusSets);

// The sets that run here (a set that hands back another set's table fails
// the test).
std::vector<Isa> Isas() {
  std::vector<Isa> isas;
  for (const auto &set : CheckedRunnableSets<FocusSets>()) isas.push_back(set.isa);
  return isas;
}

// The tables of one set: its own, and for AVX-512 where this CPU has VNNI
// as well, the one whose taps take it (RowsFor's flag).
std::vector<bool> VnniOf(Isa isa) {
  if (isa == Isa::kAVX512 && pxfocus::CpuSupportsAvx512Vnni()) return {false, true};
  return {false};
}

// The rows of one set with every kernel and store.
std::vector<Path> PathsOf(Isa isa) {
  std::vector<Path> paths;
  for (bool vnni : VnniOf(isa))
    for (BlurKernel kernel : {BlurKernel::kAuto, BlurKernel::kTaps, BlurKernel::kBoxes,
                              BlurKernel::kWide})
      for (BlurStore store : {BlurStore::kAuto, BlurStore::kRing, BlurStore::kBlock})
        paths.push_back(Path{isa, kernel, store, vnni});
  return paths;
}

TEST(Paths, EachSetThisCpuHasIsTested) {
  EXPECT_EQ(pxfocus::RowsFor(Isa::kC).isa, Isa::kC);
  std::printf("rows tested: ");
  for (Isa isa : Isas())
    for (bool vnni : VnniOf(isa)) std::printf("%s%s ", pxfocus::IsaName(isa), vnni ? "+VNNI" : "");
  std::printf("\n");
}

// A layout: pad bytes past each row's pixels, the block starting `offset`
// bytes past an aligned address, or ending where a guard page begins.
struct Shape {
  int32_t width, height, pad;
  size_t offset;
  bool page_end;
  int32_t stride() const { return 4 * width + pad; }
  size_t bytes() const { return static_cast<size_t>(height) * static_cast<size_t>(stride()); }
};

std::string ShapeName(const Shape &s) {
  std::ostringstream os;
  os << s.width << "x" << s.height << " stride " << s.stride() << " offset " << s.offset
     << (s.page_end ? " at a page end" : "");
  return os.str();
}

// Where the mapped bytes of a Block end. The blur rewrites the whole block,
// so its page end follows the last row's tail; f_USM owns bytes 0..2 of the
// pixels only, so its page end may come right after the last pixel's byte 2,
// the last pixel's byte 3 being the first byte of the guard page.
enum class BlockEnd { kBlock, kLastColourByte };

std::string EndName(BlockEnd end, PageGuard guard) {
  if (end == BlockEnd::kBlock) return "";
  return guard == PageGuard::kReadOnly ? ", last byte 3 on a read-only page"
                                               : ", last byte 3 on a page without access";
}

// The block of a shape, with guard bytes before and after it (or the page
// end after it) that no call may touch.
class Block {
 public:
  static constexpr uint8_t kGuardByte = 0x5C;

  Block(const Shape &s, const std::vector<uint8_t> &content, BlockEnd end = BlockEnd::kBlock,
        PageGuard guard = PageGuard::kNoAccess)
      : content_(content),
        bytes_(MappedBytes(s, content.size(), end)),
        buffer_(s.page_end ? GuardedBuffer(bytes_, guard)
                           : GuardedBuffer(bytes_, static_cast<uint32_t>(s.offset))) {
    if (!buffer_.ok()) return;
    std::memset(buffer_.guarded_data(), kGuardByte, buffer_.guarded_size());
    if (bytes_ != 0) std::memcpy(buffer_.data(), content.data(), bytes_);
  }
  bool ok() const { return buffer_.ok(); }
  uint8_t *data() { return buffer_.data(); }
  // The whole block: the mapped bytes as the call left them, then the
  // unmapped rest as it was given (a call cannot have changed it).
  std::vector<uint8_t> Content() const {
    std::vector<uint8_t> all = content_;
    std::copy(buffer_.data(), buffer_.data() + bytes_, all.begin());
    return all;
  }
  bool GuardsKept() const {
    const std::vector<uint8_t> all = buffer_.WithGuards();
    const size_t guard = (all.size() - bytes_) / 2;
    for (size_t i = 0; i < all.size(); ++i)
      if ((i < guard || i >= guard + bytes_) && all[i] != kGuardByte) return false;
    return true;
  }

 private:
  static size_t MappedBytes(const Shape &s, size_t block, BlockEnd end) {
    if (end == BlockEnd::kBlock || !s.page_end || block == 0) return block;
    return block - static_cast<size_t>(s.pad) - 1;
  }
  std::vector<uint8_t> content_;
  size_t bytes_;
  GuardedBuffer buffer_;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng() >> 24);
  return bytes;
}

// "" when `actual` holds the bytes of `expected`, else where they first
// differ in the shape's block.
std::string Difference(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual,
                       const Shape &s, const std::string &what = "") {
  return FirstDifference(expected, actual, ImageLayout{0, s.width, s.height, s.stride()},
                         {"", ShapeName(s), what});
}

// The blur of `input` by every path, each compared with `expected`;
// failures name the path.
void CheckBlurPaths(const Shape &s, const std::vector<uint8_t> &input,
                    const std::vector<uint8_t> &expected, float sigma,
                    const std::vector<Path> &paths, const std::string &what) {
  for (const Path &p : paths) {
    Block block(s, input);
    ASSERT_TRUE(block.ok());
    const bool done =
        pxfocus::GaussBlur(block.data(), s.width, s.height, s.stride(), sigma,
                           pxfocus::RowsFor(p.isa, p.vnni), PlanOf(p));
    EXPECT_TRUE(done) << what << ", " << PathName(p);
    EXPECT_EQ(Difference(expected, block.Content(), s), "") << what << ", " << PathName(p);
    EXPECT_TRUE(block.GuardsKept()) << what << ", " << PathName(p);
  }
}

// Shapes at a page end run three times: the block up to the page end, and
// the block ending at the last pixel's byte 2 before a page without access
// and before a read-only one.
void CheckUsmPaths(const Shape &s, const std::vector<uint8_t> &input,
                   const std::vector<uint8_t> &expected, int32_t radius, int32_t amount,
                   int32_t threshold, const std::vector<Path> &paths, const std::string &what) {
  struct End {
    BlockEnd end;
    PageGuard guard;
  };
  const End kEnds[] = {{BlockEnd::kBlock, PageGuard::kNoAccess},
                       {BlockEnd::kLastColourByte, PageGuard::kNoAccess},
                       {BlockEnd::kLastColourByte, PageGuard::kReadOnly}};
  for (const End &e : kEnds) {
    if (e.end != BlockEnd::kBlock && !s.page_end) continue;
    for (const Path &p : paths) {
      Block block(s, input, e.end, e.guard);
      ASSERT_TRUE(block.ok());
      EXPECT_EQ(pxfocus::Usm(block.data(), s.width, s.height, s.stride(), radius, amount,
                             threshold, pxfocus::RowsFor(p.isa, p.vnni),
                             PlanOf(p)),
                0);
      const std::string name = what + EndName(e.end, e.guard) + ", " + PathName(p);
      EXPECT_EQ(Difference(expected, block.Content(), s), "") << name;
      EXPECT_TRUE(block.GuardsKept()) << name;
    }
  }
}

std::string BlurName(const Shape &s, float sigma) {
  char text[64];
  std::snprintf(text, sizeof text, ", sigma %.9g", static_cast<double>(sigma));
  return ShapeName(s) + text;
}

std::string UsmName(const Shape &s, int32_t radius, int32_t amount, int32_t threshold) {
  std::ostringstream os;
  os << ShapeName(s) << ", radius " << radius << " amount " << amount << " threshold "
     << threshold;
  return os.str();
}

// Widths and heights from 1 to 70 (so kernels wider than the image), tight
// and padded strides, odd starts, blocks that end at a page end.
const Shape kShapes[] = {
    {1, 1, 0, 0, false},   {1, 70, 0, 1, false},  {70, 1, 0, 3, true},   {2, 2, 4, 0, true},
    {3, 5, 0, 0, false},   {5, 3, 13, 1, false},  {7, 31, 0, 2, true},   {16, 16, 0, 0, false},
    {17, 23, 3, 0, false}, {31, 64, 5, 2, false}, {33, 40, 0, 0, true},  {64, 9, 0, 1, false},
    {70, 70, 0, 0, false}, {8, 67, 64, 0, false}, {69, 13, 1, 0, true},
    // Wider rows, in a ring (odd height) and in a block of two rows (rows
    // wider than the strips: KernelsAcrossStrips).
    {300, 29, 4, 1, false}, {260, 2, 0, 0, true},
};

// Just above -1, fractional, the taps' radii, the radius from which boxes
// are the default, past the widest taps, a few hundred.
const float kSigmas[] = {-0.999f, -0.5f, 1e-30f, 0.7f,  1.0f,   1.5f,   1.9f,   2.0f,
                         2.5f,    3.0f,  4.75f,  7.0f,  11.2f,  20.0f,  33.3f,  63.9f,
                         64.0f,   65.5f, 100.0f, 128.0f, 255.0f, 256.5f, 300.0f};

TEST_P(FocusPath, BlurMatchesTheModelOverTheTable) {
  const std::vector<Path> paths = PathsOf(isa());
  uint32_t seed = 1;
  for (const Shape &s : kShapes)
    for (float sigma : kSigmas) {
      const std::vector<uint8_t> input = RandomBytes(s.bytes(), seed++);
      std::vector<uint8_t> expected = input;
      ReferenceBlur(expected, s.width, s.height, s.stride(), sigma);
      CheckBlurPaths(s, input, expected, sigma, paths, BlurName(s, sigma));
      if (HasFatalFailure()) return;
    }
}

TEST_P(FocusPath, UsmMatchesTheModelOverTheTable) {
  const std::vector<Path> paths = PathsOf(isa());
  // Amount and threshold at their ends and between.
  const int32_t kSettings[][2] = {{100, 0}, {500, 0}, {1, 255}, {150, 10},
                                  {0, 1},   {500, 1}, {99, 255}, {250, 3}};
  const int32_t kRadii[] = {1, 2, 3, 5, 10, 31, 64, 65, 100};
  uint32_t seed = 1000;
  size_t setting = 0;
  for (const Shape &s : kShapes)
    for (int32_t radius : kRadii)
      for (int twice = 0; twice < 2; ++twice) {
        const int32_t amount = kSettings[setting % 8][0];
        const int32_t threshold = kSettings[setting % 8][1];
        ++setting;
        const std::vector<uint8_t> input = RandomBytes(s.bytes(), seed++);
        std::vector<uint8_t> expected = input;
        ReferenceUsm(expected, s.width, s.height, s.stride(), radius, amount, threshold);
        CheckUsmPaths(s, input, expected, radius, amount, threshold, paths,
                      UsmName(s, radius, amount, threshold));
        if (HasFatalFailure()) return;
      }
}

// Two rows of every width from 1 to 70, tight and padded, ending at the last
// pixel's byte 2 with its byte 3 on a page without access or a read-only
// one: every path writes nothing but colour bytes and reads nothing past
// that byte 2. A negative stride is refused, which leaves the rows as they
// were.
TEST_P(FocusPath, UsmEndsAtTheLastColourByte) {
  const std::vector<Path> paths = PathsOf(isa());
  struct Setting {
    int32_t radius, amount, threshold;
  };
  // Uniform mask (each row mixed as the first blur gives it), a blurred
  // mask, and a radius wider than both rows.
  const Setting kSettings[] = {{1, 150, 0}, {1, 500, 4}, {3, 200, 1}};
  for (PageGuard guard : {PageGuard::kNoAccess, PageGuard::kReadOnly})
    for (int32_t width = 1; width <= 70; ++width)
      for (int32_t pad : {0, 4, 9}) {
        const int32_t stride = 4 * width + pad;
        PathRandom random(static_cast<uint32_t>(width * 97 + pad));
        PageEndRows rows(
            width, stride,
            [&](uint8_t *px) {
              const uint32_t v = random();
              px[0] = static_cast<uint8_t>(v);
              px[1] = static_cast<uint8_t>(v >> 8);
              px[2] = static_cast<uint8_t>(v >> 16);
            },
            guard);
        ASSERT_TRUE(rows.ok());
        const int32_t height = PageEndRows::kHeight;
        for (const Setting &t : kSettings) {
          // The model on a whole block: the rows' bytes, then the last row's
          // tail, which the rows lack and the model does not read.
          const auto model = [&](uint8_t *first, int32_t) {
            const size_t given = static_cast<size_t>(stride) + 4 * static_cast<size_t>(width);
            std::vector<uint8_t> block(static_cast<size_t>(height) * static_cast<size_t>(stride),
                                       0);
            std::memcpy(block.data(), first, given);
            ReferenceUsm(block, width, height, stride, t.radius, t.amount, t.threshold);
            std::memcpy(first, block.data(), given);
          };
          const auto refused = [](uint8_t *, int32_t) {};
          for (const Path &p : paths) {
            const auto run = [&](uint8_t *first, int32_t row_step) {
              EXPECT_EQ(pxfocus::Usm(first, width, height, row_step, t.radius, t.amount,
                                     t.threshold, pxfocus::RowsFor(p.isa, p.vnni),
                                     PlanOf(p)),
                        0);
            };
            const std::string what = "width " + std::to_string(width) + " stride " +
                                     std::to_string(stride) + " radius " +
                                     std::to_string(t.radius) + " threshold " +
                                     std::to_string(t.threshold) +
                                     EndName(BlockEnd::kLastColourByte, guard) + ", " +
                                     PathName(p);
            EXPECT_TRUE(rows.SameBytes(model, run)) << what;
            EXPECT_TRUE(rows.SameBytes(refused, run, true)) << what << ", stride negative";
          }
          if (HasFailure()) return;
        }
      }
}

// A smooth image, where a threshold sorts pixels both ways and the mask
// blurs to every weight between 0 and 128.
TEST_P(FocusPath, UsmOnGradientsMatchesTheModel) {
  const std::vector<Path> paths = PathsOf(isa());
  const Shape s{45, 52, 4, 1, false};
  std::vector<uint8_t> input(s.bytes());
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      for (int32_t c = 0; c < 4; ++c)
        input[static_cast<size_t>(y * s.stride() + 4 * x + c)] =
            static_cast<uint8_t>((x * 5 + y * 3 * c + (x * y) % 7 * 9) & 0xFF);
  for (int32_t radius : {1, 2, 4, 9, 17})
    for (int32_t threshold : {0, 2, 6, 20})
      for (int32_t amount : {100, 500}) {
        std::vector<uint8_t> expected = input;
        ReferenceUsm(expected, s.width, s.height, s.stride(), radius, amount, threshold);
        CheckUsmPaths(s, input, expected, radius, amount, threshold, paths,
                      UsmName(s, radius, amount, threshold));
      }
}

// PXFOCUS_SEED replays one case of the sweep.
uint32_t SweepSeed(uint32_t i) {
  const char *fixed = std::getenv("PXFOCUS_SEED");
  if (fixed != nullptr) return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
  return 0x5eed0000u + i;
}

TEST_P(FocusPath, SeededSweepMatchesTheModel) {
  const std::vector<Path> paths = PathsOf(isa());
  const bool replay = std::getenv("PXFOCUS_SEED") != nullptr;
  const uint32_t cases = replay ? 1 : 150;
  for (uint32_t i = 0; i < cases; ++i) {
    const uint32_t seed = SweepSeed(i);
    std::mt19937 rng(seed);
    auto uniform = [&rng](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    Shape s;
    s.width = uniform(1, 70);
    s.height = uniform(1, 70);
    s.pad = uniform(0, 3) == 0 ? uniform(1, 40) : 0;
    s.offset = static_cast<size_t>(uniform(0, 3));
    s.page_end = uniform(0, 3) == 0;
    const std::vector<uint8_t> input = RandomBytes(s.bytes(), seed);
    const std::string replay_note =
        " (rerun with PXFOCUS_SEED=" + std::to_string(seed) + ")";
    if (uniform(0, 2) == 0) {
      const int32_t radius = uniform(1, 100);
      const int32_t amount = uniform(0, 4) == 0 ? 500 : uniform(0, 500);
      const int32_t threshold = uniform(0, 4) == 0 ? 0 : uniform(0, 255);
      std::vector<uint8_t> expected = input;
      ReferenceUsm(expected, s.width, s.height, s.stride(), radius, amount, threshold);
      CheckUsmPaths(s, input, expected, radius, amount, threshold, paths,
                    UsmName(s, radius, amount, threshold) + replay_note);
    } else {
      float sigma;
      switch (uniform(0, 3)) {
        case 0: sigma = std::uniform_real_distribution<float>(-0.999f, 1.0f)(rng); break;
        case 1: sigma = std::uniform_real_distribution<float>(1.0f, 12.0f)(rng); break;
        case 2: sigma = std::uniform_real_distribution<float>(12.0f, 300.0f)(rng); break;
        default: sigma = static_cast<float>(uniform(1, 300)); break;
      }
      std::vector<uint8_t> expected = input;
      ReferenceBlur(expected, s.width, s.height, s.stride(), sigma);
      CheckBlurPaths(s, input, expected, sigma, paths, BlurName(s, sigma) + replay_note);
    }
    if (HasFailure()) return;
  }
}

// Every form of the edge rule that the passes use, held to EdgeIndex, and
// EdgeIndex to the rule as stated (abs(p) mod n), for every line length up
// to 70 and positions from three lines below the line to four past it: the
// walk that the wide kernel's boxes enter and leave by, the padding of the
// taps' and boxes' rows, and the cover of a box by whole lines that the
// prefix sums of a line's first position (both passes) take.
TEST(Edge, EveryFormIsTheRule) {
  using pxfocus::EdgeIndex;
  std::string mismatch;
  // `what` names the case, built only for the first mismatch.
  const auto note = [&mismatch](bool same, const std::function<std::string()> &what) {
    if (!same && mismatch.empty()) mismatch = what();
  };
  for (int64_t n = 1; n <= 70 && mismatch.empty(); ++n) {
    const std::string line = "n " + std::to_string(n);
    const int64_t low = -3 * n - 2, high = 4 * n + 2;
    for (int64_t p = low; p <= high; ++p)
      note(EdgeIndex(p, n) == (p < 0 ? -p : p) % n,
           [&] { return line + ", EdgeIndex(" + std::to_string(p) + ")"; });
    for (int64_t start = low; start <= high; ++start) {
      pxfocus::EdgeWalk walk(start, n);
      for (int64_t p = start; p <= start + 2 * n + 2; ++p, walk.Next(n))
        note(walk.index() == EdgeIndex(p, n), [&] {
          return line + ", walk from " + std::to_string(start) + " at " + std::to_string(p);
        });
    }
    for (int64_t pad = 0; pad <= 2 * n + 2; ++pad) {
      // Pixel i of the line holds i in byte 0; the pads start as 0xEE.
      std::vector<uint8_t> pixels(4 * static_cast<size_t>(n + 2 * pad), 0xEE);
      uint8_t *mid = pixels.data() + 4 * pad;
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t id[4] = {static_cast<uint8_t>(i), 1, 2, 3};
        std::memcpy(mid + 4 * i, id, 4);
      }
      pxfocus::PadLine(mid, n, static_cast<size_t>(pad));
      for (int64_t p = -pad; p < n + pad; ++p) {
        const uint8_t *px = mid + 4 * p;
        note(px[0] == EdgeIndex(p, n) && px[1] == 1 && px[2] == 2 && px[3] == 3, [&] {
          return line + ", pad " + std::to_string(pad) + ", pixel " + std::to_string(p);
        });
      }
    }
    for (int64_t e = 0; e <= 3 * n + 2; ++e) {
      std::vector<int64_t> reads(static_cast<size_t>(n), 0);
      for (int64_t k = -e; k <= e; ++k) ++reads[static_cast<size_t>(EdgeIndex(k, n))];
      const pxfocus::BoxCover cover = pxfocus::CoverOf(e, n);
      for (int64_t i = 0; i < n; ++i)
        note(reads[static_cast<size_t>(i)] ==
                 2 * (static_cast<int64_t>(cover.whole) + (i < cover.rest ? 1 : 0)) -
                     (i == 0 ? 1 : 0),
             [&] {
               return line + ", box -" + std::to_string(e) + ".." + std::to_string(e) +
                      ", position " + std::to_string(i);
             });
    }
  }
  EXPECT_EQ(mismatch, "");
}

// The kernel's steps, expanded tap by tap, are the stored kernel of the
// formula: fractional and integer sigmas up to a few million taps.
TEST(Kernel, StepsAreTheStoredKernel) {
  std::vector<float> sigmas = {-0.999f, -1e-20f, 1e-30f, 0.5f,   1.0f,    1.5f,     1.9f,
                               2.0f,    2.5f,    3.0f,   7.7f,   64.0f,   255.5f,   1000.0f,
                               4321.9f, 65535.0f, 99999.5f, 1234567.0f};
  std::mt19937 rng(77);
  for (int i = 0; i < 40; ++i)
    sigmas.push_back(std::uniform_real_distribution<float>(1.0f, 3000.0f)(rng));
  pxfocus::FpEnvScope fp_env;
  for (float sigma : sigmas) {
    const std::vector<uint8_t> stored = ReferenceKernel(sigma);
    pxfocus::KernelSteps steps;
    pxfocus::FindKernelSteps(sigma, &steps);
    const auto r = static_cast<int32_t>(stored.size() / 2);
    ASSERT_EQ(steps.r, r) << "sigma " << sigma;
    ASSERT_GE(steps.count, 1);
    EXPECT_EQ(steps.value[0], 128) << "sigma " << sigma;
    EXPECT_EQ(steps.extent[steps.count - 1], r) << "sigma " << sigma;
    uint64_t S = 0;
    int32_t j = 0;
    std::string mismatch;
    for (int32_t k = -r; k <= r; ++k) {
      const int32_t d = k < 0 ? -k : k;
      j = 0;
      while (steps.extent[j] < d) ++j;
      const uint8_t w = stored[static_cast<size_t>(k + r)];
      S += w;
      if (steps.value[j] != w && mismatch.empty())
        mismatch = "tap " + std::to_string(k) + ": stored " + std::to_string(w) + ", steps " +
                   std::to_string(steps.value[j]);
    }
    EXPECT_EQ(mismatch, "") << "sigma " << sigma;
    EXPECT_EQ(steps.S, S) << "sigma " << sigma;
    for (int32_t i = 1; i < steps.count; ++i) {
      EXPECT_LT(steps.value[i], steps.value[i - 1]) << "sigma " << sigma;
      EXPECT_GT(steps.extent[i], steps.extent[i - 1]) << "sigma " << sigma;
    }
  }
}

// floor(n / S) as (n * multiplier) >> shift, in every set's rows. The
// product grows with n, so the quotient is right for every n of 0..256 S - 1
// once it is right at both ends of each of the 256 runs of n with one
// quotient: these ends are checked for every S from 1 to 2^16 and for the
// sum of every integer sigma up to the largest that the 32-bit sums take
// (255 S < 2^30), in steps.
TEST(Kernel, DivisionIsExactOverTheWholeNumeratorRange) {
  std::vector<uint64_t> sums;
  // Every S whose numerators fit single precision, where the rows may take
  // the reciprocal.
  for (uint64_t S = 1; 255 * S < (uint64_t{1} << 24); ++S) sums.push_back(S);
  {
    pxfocus::FpEnvScope fp_env;
    for (int32_t r = 1;; r += 97) {
      pxfocus::KernelSteps steps;
      pxfocus::FindKernelSteps(static_cast<float>(r), &steps);
      if (255 * steps.S >= (uint64_t{1} << 30)) break;
      sums.push_back(steps.S);
    }
  }
  sums.push_back(((uint64_t{1} << 30) - 1) / 255);
  pxfocus::Divisor d;
  EXPECT_FALSE(pxfocus::MakeDivisor((uint64_t{1} << 30) / 255 + 1, &d));
  EXPECT_FALSE(pxfocus::MakeDivisor(0, &d));
  std::vector<uint32_t> numerators(512);
  std::vector<uint8_t> out(512);
  size_t without_reciprocal = 0;
  for (uint64_t S : sums) {
    ASSERT_TRUE(pxfocus::MakeDivisor(S, &d)) << S;
    if (255 * S < (uint64_t{1} << 24) && d.reciprocal == 0.0f) ++without_reciprocal;
  }
  std::printf("sums below 2^24 / 255 without an exact reciprocal: %zu\n", without_reciprocal);
  for (Isa isa : Isas())
    for (bool integer : {false, true}) {
    const FocusRows &rows = pxfocus::RowsFor(isa);
    for (uint64_t S : sums) {
      ASSERT_TRUE(pxfocus::MakeDivisor(S, &d)) << S;
      if (integer) d.reciprocal = 0.0f;  // the multiply and shift
      for (uint32_t q = 0; q < 256; ++q) {
        numerators[2 * q] = static_cast<uint32_t>(q * S);
        numerators[2 * q + 1] = static_cast<uint32_t>(q * S + S - 1);
      }
      // 255 S itself is the largest sum a row can hold.
      numerators[511] = static_cast<uint32_t>(255 * S);
      rows.divide(numerators.data(), d, numerators.size(), out.data());
      for (size_t i = 0; i < numerators.size(); ++i)
        if (out[i] != numerators[i] / S) {
          ADD_FAILURE() << pxfocus::IsaName(isa) << (integer ? " integer" : " reciprocal")
                        << ": " << numerators[i] << " / " << S
                        << " gave " << int{out[i]};
          break;
        }
    }
  }
}

// The taps of every set against the C rows for each radius that has rows
// of its own, with the reciprocal and with the multiply and shift (which
// the blur takes only for the sums that have no exact reciprocal); with the
// kernels' weights, and with weights no kernel has: 128 at every tap (which
// the VNNI taps leave to the multiply-adds) and an odd centre weight, 127,
// over weights falling by 3.
TEST(Kernel, TapsOfEveryRadiusWithEitherQuotient) {
  std::mt19937 rng(1234);
  const size_t n = 16 * 32 + 13;
  std::vector<std::vector<uint8_t>> lines(2 * 40 + 1, std::vector<uint8_t>(n));
  for (auto &line : lines)
    for (uint8_t &b : line) b = static_cast<uint8_t>(rng() >> 24);
  pxfocus::FpEnvScope fp_env;
  for (int32_t r = 0; r <= 40; ++r)
    for (int weights = 0; weights < 3; ++weights) {
      pxfocus::KernelSteps steps;
      pxfocus::FindKernelSteps(static_cast<float>(r) + 0.5f, &steps);
      uint16_t w[41];
      int32_t j = 0;
      for (int32_t k = 0; k <= r; ++k) {
        while (steps.extent[j] < k) ++j;
        w[k] = steps.value[j];
        if (weights == 1) w[k] = 128;
        if (weights == 2) w[k] = static_cast<uint16_t>(127 - 3 * k);
      }
      uint64_t S = w[0];
      for (int32_t k = 1; k <= r; ++k) S += 2 * uint64_t{w[k]};
      const uint8_t *minus[40], *plus[40];
      for (int32_t k = 1; k <= r; ++k) {
        minus[k - 1] = lines[static_cast<size_t>(40 - k)].data();
        plus[k - 1] = lines[static_cast<size_t>(40 + k)].data();
      }
      if (weights == 0) {
        EXPECT_EQ(S, steps.S);
      }
      pxfocus::Divisor d;
      ASSERT_TRUE(pxfocus::MakeDivisor(S, &d));
      std::vector<uint8_t> expected(n), out(n);
      pxfocus::RowsFor(Isa::kC).taps(lines[40].data(), minus, plus, w, r, d, n, expected.data());
      for (Isa isa : Isas())
        for (bool vnni : VnniOf(isa))
          for (bool integer : {false, true}) {
            pxfocus::Divisor e = d;
            if (integer) e.reciprocal = 0.0f;
            pxfocus::RowsFor(isa, vnni).taps(lines[40].data(), minus, plus, w, r, e, n, out.data());
            EXPECT_EQ(FirstDifference(expected, out,
                                      {std::string(pxfocus::IsaName(isa)) + (vnni ? "+VNNI" : ""),
                                       "",
                                       "radius " + std::to_string(r) + " weights " +
                                           std::to_string(weights) +
                                           (integer ? " integer" : " reciprocal")}),
                      "");
          }
    }
}

// Huge sigmas cost the kernel's steps, not its taps: a 1 x 1 image (every
// tap reads its only pixel) and a line of one colour at sigma up to 2^31,
// in no more heap than sigma 1000 takes.
TEST(Kernel, AnySigmaTakesNoMoreMemoryThanSigma1000) {
  for (Isa isa : Isas()) {
    size_t pixel_peak = 0, line_peak = 0;
    for (float sigma : {1000.0f, 20000.0f, 3.5e6f, 2e9f, 2147483520.0f}) {
      std::vector<uint8_t> pixel = {10, 200, 77, 3};
      ResetAllocations(0);
      EXPECT_TRUE(pxfocus::GaussBlur(pixel.data(), 1, 1, 4, sigma, pxfocus::RowsFor(isa)));
      EXPECT_EQ(pixel, (std::vector<uint8_t>{10, 200, 77, 255})) << sigma;
      EXPECT_EQ(LiveBlocks(), 0);
      if (sigma == 1000.0f) pixel_peak = PeakBytes();
      EXPECT_LE(PeakBytes(), pixel_peak) << sigma;

      std::vector<uint8_t> line(4 * 37, 0);
      for (size_t i = 0; i < line.size(); i += 4) {
        line[i] = 9;
        line[i + 1] = 99;
        line[i + 2] = 199;
      }
      std::vector<uint8_t> expected = line;
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
      ResetAllocations(0);
      EXPECT_TRUE(pxfocus::GaussBlur(line.data(), 37, 1, 4 * 37, sigma, pxfocus::RowsFor(isa)));
      EXPECT_EQ(FirstDifference(expected, line,
                                {pxfocus::IsaName(isa), "", "sigma " + std::to_string(sigma)}),
                "");
      EXPECT_TRUE(pxfocus::GaussBlur(line.data(), 1, 37, 4, sigma, pxfocus::RowsFor(isa)));
      EXPECT_EQ(FirstDifference(expected, line,
                                {pxfocus::IsaName(isa), "", "sigma " + std::to_string(sigma)}),
                "");
      if (sigma == 1000.0f) line_peak = PeakBytes();
      EXPECT_LE(PeakBytes(), line_peak) << sigma;
    }
  }
}

// Kernels far wider than the image, where the boxes wrap around the line
// many times and the sums outgrow 32 bits: small images against the model,
// which adds every one of the 2r + 1 taps.
TEST_P(FocusPath, WideKernelsMatchTheModel) {
  const std::vector<Path> paths = PathsOf(isa());
  const Shape kSmall[] = {{7, 5, 0, 1, false}, {3, 4, 8, 0, true}, {1, 6, 0, 0, false}};
  uint32_t seed = 9000;
  for (float sigma : {1000.0f, 4096.5f, 12345.6f, 21000.0f, 65536.0f, 1.0e6f}) {
    for (const Shape &s : kSmall) {
      if (sigma > 1e5f && s.width * s.height > 12) continue;
      const std::vector<uint8_t> input = RandomBytes(s.bytes(), seed++);
      std::vector<uint8_t> expected = input;
      ReferenceBlur(expected, s.width, s.height, s.stride(), sigma);
      CheckBlurPaths(s, input, expected, sigma, paths, BlurName(s, sigma));
    }
  }
}

// Rows wider than one strip of the vertical pass (2048 lanes), the last
// strip no whole number of vectors: the running sums and quotients strip by
// strip, for each kernel form forced at a small sigma, for the nested boxes
// by default, and for the wide kernel where the sums outgrow 32 bits. Then
// rows wider than the packed taps' strips (1024 pixels), two whole ones and
// a part, and one and a part: the taps' two strips in turn.
TEST_P(FocusPath, KernelsAcrossStrips) {
  const std::vector<Path> paths = PathsOf(isa());
  struct Case {
    Shape shape;
    float sigma;
  };
  const Shape kWide = {530, 3, 4, 1, false}, kTight = {517, 2, 0, 0, true};
  const Case kCases[] = {{kWide, 3.0f},    {kWide, 50.0f},  {kWide, 21000.0f},
                         {kTight, 3.0f},   {kTight, 50.0f}, {kTight, 21000.0f},
                         {{2100, 3, 4, 1, false}, 3.0f},    {{1037, 2, 0, 0, true}, 3.0f}};
  uint32_t seed = 9500;
  for (const Case &c : kCases) {
    const Shape &s = c.shape;
    const std::vector<uint8_t> input = RandomBytes(s.bytes(), seed++);
    std::vector<uint8_t> expected = input;
    ReferenceBlur(expected, s.width, s.height, s.stride(), c.sigma);
    CheckBlurPaths(s, input, expected, c.sigma, paths, BlurName(s, c.sigma));
    if (HasFatalFailure()) return;
  }
}

// Each allocation of a call made to fail in turn, on every path and store:
// the call reports it, the block keeps every byte, nothing leaks.
TEST(Paths, EveryAllocationFailureLeavesTheBlock) {
  struct Case {
    Shape shape;
    float sigma;  // USM radius where integral and at most 100
  };
  const Case kCases[] = {
      {{9, 40, 4, 0, false}, 2.0f},    // ring
      {{6, 5, 0, 0, false}, 2.0f},     // block
      {{5, 60, 0, 0, false}, 11.0f},   // ring, boxes where forced
      {{4, 20, 0, 0, false}, 100.0f},  // block, boxes by default
      {{3, 3, 0, 0, false}, 300.0f},   // taps past their widest: boxes
  };
  for (const Path &p : PathsOf(Isa::kC)) {  // the allocations do not depend on the rows
    for (const Case &c : kCases) {
      const Shape &s = c.shape;
      const std::vector<uint8_t> input = RandomBytes(s.bytes(), 5);
      const BlurPlan plan{p.kernel, p.store};
      // Threshold 3, and 0, where the mask is uniform and not blurred.
      for (int usm = 0; usm < 3; ++usm) {
        if (usm != 0 && c.sigma > 100.0f) continue;
        const std::string what = std::string(usm == 0 ? "blur " : usm == 1 ? "usm " : "usm t0 ") +
                                 BlurName(s, c.sigma) +
                                 ", " + PathName(p);
        auto call = [&](uint8_t *image) {
          if (usm)
            return pxfocus::Usm(image, s.width, s.height, s.stride(),
                                static_cast<int32_t>(c.sigma), 150, usm == 1 ? 3 : 0,
                                pxfocus::RowsFor(p.isa, p.vnni),
                                plan) == 0;
          return pxfocus::GaussBlur(image, s.width, s.height, s.stride(), c.sigma,
                                    pxfocus::RowsFor(p.isa, p.vnni), plan);
        };
        std::vector<uint8_t> done = input;
        ResetAllocations(0);
        ASSERT_TRUE(call(done.data())) << what;
        const int allocations = AllocationCount();
        ASSERT_GT(allocations, 0) << what;
        ASSERT_NE(FirstDifference(input, done), "") << what << ": the call changed nothing";
        EXPECT_EQ(LiveBlocks(), 0) << what;
        for (int n = 1; n <= allocations; ++n) {
          std::vector<uint8_t> failed = input;
          ResetAllocations(n);
          const bool result = call(failed.data());
          if (!usm) {
            EXPECT_FALSE(result) << what << ", allocation " << n << " failed";
          }
          EXPECT_EQ(Difference(input, failed, s), "") << what << ", allocation " << n
                                                      << " failed";
          EXPECT_EQ(LiveBlocks(), 0) << what << ", allocation " << n;
        }
        ResetAllocations(0);
      }
    }
  }
}

// Working memory: rings of rows where the image is taller than them, never
// much above two blocks where it is not.
TEST(Paths, WorkingMemory) {
  struct Case {
    int32_t width, height, stride;
    bool usm;
    float sigma;
    double blocks;  // most heap, in height x stride blocks
  };
  const Case kCases[] = {
      {300, 1080, 1200, false, 2.0f, 0.01},  {300, 1080, 1200, false, 10.0f, 0.035},
      {300, 1080, 1200, true, 2.0f, 0.1},    {300, 1080, 1200, true, 100.0f, 2.0},
      {300, 1080, 1200, false, 200.0f, 0.6}, {300, 1080, 1200, false, 1000.0f, 1.02},
  };
  for (Isa isa : Isas())
    for (const Case &c : kCases) {
      std::vector<uint8_t> block(static_cast<size_t>(c.height) * static_cast<size_t>(c.stride),
                                 99);
      ResetAllocations(0);
      if (c.usm)
        pxfocus::Usm(block.data(), c.width, c.height, c.stride, static_cast<int32_t>(c.sigma), 150,
                     10, pxfocus::RowsFor(isa));
      else
        pxfocus::GaussBlur(block.data(), c.width, c.height, c.stride, c.sigma,
                           pxfocus::RowsFor(isa));
      const double peak = static_cast<double>(PeakBytes()) /
                          (static_cast<double>(c.height) * c.stride);
      EXPECT_LE(peak, c.blocks) << (c.usm ? "usm" : "blur") << " sigma " << c.sigma << " "
                                << pxfocus::IsaName(isa);
    }
  // Images no taller than the rings: blocks, one stage after the other, and
  // a few rows of the kernel's width besides.
  for (int32_t height : {1, 2, 50, 150, 301}) {
    const int32_t width = 40, stride = 160, radius = 100;
    std::vector<uint8_t> block(static_cast<size_t>(height) * stride, 99);
    ResetAllocations(0);
    pxfocus::Usm(block.data(), width, height, stride, radius, 150, 10, pxfocus::RowsFor(Isa::kC));
    const size_t rows = 4 * static_cast<size_t>(width + 2 * radius + 2);
    EXPECT_LE(PeakBytes(), 2 * block.size() + 4 * rows) << "height " << height;
  }
}

// A host that keeps its stack aligned to 4 bytes only, calling into a vector
// set's rows: the same bytes at every offset. The entries are called
// themselves (cdecl, the table and the plan by address), so that no frame of
// the test's realigns the stack before them.
uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST_P(FocusVectorPath, StackAlignedTo4Only) {
  if (!kHasStackCall) GTEST_SKIP() << "32-bit x86 only";
  const int32_t n = 41;
  const Shape s{n, n, 0, 0, false};
  const std::vector<uint8_t> input = RandomBytes(s.bytes(), 41);
  for (uint32_t usm : {0u, 1u})
    for (BlurKernel kernel : {BlurKernel::kTaps, BlurKernel::kBoxes, BlurKernel::kWide}) {
      const float sigma = 3.0f;
      std::vector<uint8_t> expected = input;
      if (usm != 0)
        ReferenceUsm(expected, n, n, 4 * n, 3, 300, 2);
      else
        ReferenceBlur(expected, n, n, 4 * n, sigma);
      const BlurPlan plan{kernel, BlurStore::kAuto};
      for (bool vnni : VnniOf(isa()))
        for (uint32_t offset : {0u, 4u, 8u, 12u}) {
          std::vector<uint8_t> block = input;
          const auto side = static_cast<uint32_t>(n);
          const uint32_t rows = Address(&pxfocus::RowsFor(isa(), vnni));
          if (usm != 0) {
            const uint32_t args[] = {Address(block.data()), side, side, 4 * side, 3, 300, 2,
                                     rows, Address(&plan)};
            EXPECT_EQ(CallWithStackOffset(reinterpret_cast<const void *>(&pxfocus::Usm), args, 9,
                                          offset),
                      0u);
          } else {
            uint32_t sigma_bits;
            std::memcpy(&sigma_bits, &sigma, sizeof sigma_bits);
            const uint32_t args[] = {Address(block.data()), side, side, 4 * side, sigma_bits,
                                     rows, Address(&plan)};
            // GaussBlur's bool comes back in the low byte.
            EXPECT_EQ(CallWithStackOffset(reinterpret_cast<const void *>(&pxfocus::GaussBlur),
                                          args, 7, offset) &
                          0xFFu,
                      1u);
          }
          EXPECT_EQ(Difference(expected, block, s, IsaName()), "")
              << (usm != 0 ? "usm" : "blur") << " kernel " << static_cast<int>(kernel)
              << (vnni ? " VNNI" : "") << " offset " << offset;
        }
    }
}

}  // namespace
}  // namespace pxtest
