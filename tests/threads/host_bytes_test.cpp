// A host that owns byte 3 of every pixel and the bytes past each row's last
// pixel works on them in a thread of its own while an export adjusts the
// colours: it fills an alpha mask beside the colour work. The per-pixel
// exports and f_USM never write those bytes, so none of the host's writes
// may be lost, whatever the rows load; and the colours come out as from the
// same call with no other thread at work.
//
// Every export runs on every path: through its package's internal entry
// with each instruction set's table (a compiled set the CPU runs must hand
// back its own table), and through the exported function of the built
// library. f_FastGaussFilter rewrites the whole height x stride block and is
// left out.
//
// Each writer sweeps the host bytes of its band of rows again and again with
// a new value each time. Before it writes a byte it checks that the byte
// still holds what it wrote there on its previous sweep: a row that loaded a
// pixel before the writer's store and stored it whole after it puts an older
// value back, which the next sweep sees. After the call the writers stop at
// a row boundary and every host byte must hold the last value written to its
// row.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "focus.h"
#include "focus_rows.h"
#include "hue_rows.h"
#include "px_path_image.h"
#include "pxfocus.h"
#include "pxhue.h"
#include "pxtone.h"
#include "pxvivid.h"
#include "tone_rows.h"
#include "vivid_rows.h"

namespace {

// Large enough that every call takes some milliseconds, while each writer
// sweeps its band of bytes 3 and 12-byte tails in well under one.
constexpr int32_t kWidth = 1000, kHeight = 1000, kStride = kWidth * 4 + 12;
constexpr size_t kBytes = size_t{kHeight} * kStride;
// Calls of each case, with fresh writers each time, until one fails: every
// call is one more chance for the threads to meet on the same pixels.
constexpr int kCalls = 8;
// Host threads, each on a band of rows: a row whose writer comes back
// sooner meets the call's rows more often. On rows that store whole pixels,
// one writer let a few of the 24 vector cases through ten calls unseen;
// with four, most cases fail on their first call and one or two in a run
// may still pass all eight, never all of one export's.
constexpr int32_t kWriters = 4;

enum class Path { kC, kSSE2, kAVX2, kAVX512, kLibrary };

const char *PathName(Path p) {
  switch (p) {
    case Path::kC: return "C";
    case Path::kSSE2: return "SSE2";
    case Path::kAVX2: return "AVX2";
    case Path::kAVX512: return "AVX512";
    case Path::kLibrary: return "Library";
  }
  return "?";
}

// The instruction set of a package's own enumeration that a path names.
template <typename IsaT>
IsaT ToIsa(Path p) {
  switch (p) {
    case Path::kSSE2: return IsaT::kSSE2;
    case Path::kAVX2: return IsaT::kAVX2;
    case Path::kAVX512: return IsaT::kAVX512;
    default: return IsaT::kC;
  }
}

using Image = uint8_t *;

// One package's view of the paths: whether a set is built and runs here,
// which set its table really is, and the call itself.
struct PackageOps {
  bool (*compiled)(Path);
  bool (*supported)(Path);
  Path (*table)(Path);  // the set of the table RowsFor hands back
};

template <typename IsaT, bool (*Compiled)(IsaT), bool (*Supports)(IsaT), IsaT (*TableOf)(IsaT)>
PackageOps MakeOps() {
  return {[](Path p) { return Compiled(ToIsa<IsaT>(p)); },
          [](Path p) { return Supports(ToIsa<IsaT>(p)); },
          [](Path p) { return static_cast<Path>(static_cast<int>(TableOf(ToIsa<IsaT>(p)))); }};
}

pxtone::Isa ToneTable(pxtone::Isa i) { return pxtone::RowsFor(i).isa; }
pxhue::Isa HueTable(pxhue::Isa i) { return pxhue::RowsFor(i).isa; }
pxvivid::Isa VividTable(pxvivid::Isa i) { return pxvivid::RowsFor(i).isa; }
pxfocus::Isa FocusTable(pxfocus::Isa i) { return pxfocus::RowsFor(i).isa; }

const PackageOps kTone =
    MakeOps<pxtone::Isa, pxtone::IsaCompiled, pxtone::CpuSupports, ToneTable>();
const PackageOps kHue = MakeOps<pxhue::Isa, pxhue::IsaCompiled, pxhue::CpuSupports, HueTable>();
const PackageOps kVivid =
    MakeOps<pxvivid::Isa, pxvivid::IsaCompiled, pxvivid::CpuSupports, VividTable>();
const PackageOps kFocus =
    MakeOps<pxfocus::Isa, pxfocus::IsaCompiled, pxfocus::CpuSupports, FocusTable>();

struct Export {
  const char *name;
  const PackageOps *ops;
  int32_t (*call)(Path, Image);
};

// Settings that take each row form on this picture (mean luminance 127):
// f_BrightContrast's per-byte formula (25, -40), threshold (contrast 100)
// and line (40, 63); f_USM with a uniform mask (threshold 0) and with a
// thresholded one.
const Export kExports[] = {
    {"BrightContrast_25_m40", &kTone,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_BrightContrast(im, kWidth, kHeight, kStride, 25, -40)
                                  : pxtone::BrightContrast(im, kWidth, kHeight, kStride, 25, -40,
                                                           pxtone::RowsFor(ToIsa<pxtone::Isa>(p)));
     }},
    {"BrightContrast_m10_100", &kTone,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_BrightContrast(im, kWidth, kHeight, kStride, -10, 100)
                                  : pxtone::BrightContrast(im, kWidth, kHeight, kStride, -10, 100,
                                                           pxtone::RowsFor(ToIsa<pxtone::Isa>(p)));
     }},
    {"BrightContrast_40_63", &kTone,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_BrightContrast(im, kWidth, kHeight, kStride, 40, 63)
                                  : pxtone::BrightContrast(im, kWidth, kHeight, kStride, 40, 63,
                                                           pxtone::RowsFor(ToIsa<pxtone::Isa>(p)));
     }},
    {"HSVAdjust_40_03_m01", &kHue,
     [](Path p, Image im) {
       return p == Path::kLibrary
                  ? f_HSVAdjust(im, kWidth, kHeight, kStride, 40.0f, 0.3f, -0.1f)
                  : pxhue::HsvAdjust(im, kWidth, kHeight, kStride, 40.0f, 0.3f, -0.1f,
                                     pxhue::RowsFor(ToIsa<pxhue::Isa>(p)));
     }},
    {"Saturation_55", &kVivid,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_Saturation(im, kWidth, kHeight, kStride, 55)
                                  : pxvivid::Saturation(im, kWidth, kHeight, kStride, 55,
                                                        pxvivid::RowsFor(ToIsa<pxvivid::Isa>(p)));
     }},
    {"Saturation_m70", &kVivid,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_Saturation(im, kWidth, kHeight, kStride, -70)
                                  : pxvivid::Saturation(im, kWidth, kHeight, kStride, -70,
                                                        pxvivid::RowsFor(ToIsa<pxvivid::Isa>(p)));
     }},
    {"USM_2_180_0", &kFocus,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_USM(im, kWidth, kHeight, kStride, 2, 180, 0)
                                  : pxfocus::Usm(im, kWidth, kHeight, kStride, 2, 180, 0,
                                                 pxfocus::RowsFor(ToIsa<pxfocus::Isa>(p)));
     }},
    {"USM_3_120_6", &kFocus,
     [](Path p, Image im) {
       return p == Path::kLibrary ? f_USM(im, kWidth, kHeight, kStride, 3, 120, 6)
                                  : pxfocus::Usm(im, kWidth, kHeight, kStride, 3, 120, 6,
                                                 pxfocus::RowsFor(ToIsa<pxfocus::Isa>(p)));
     }},
};

// The picture: blocks of flat colour (which f_USM leaves partly alone and
// partly sharpens at their edges) over noise, host bytes of their own.
std::vector<uint8_t> Input() {
  std::vector<uint8_t> image(kBytes);
  pxtest::PathRandom random(20240611u);
  for (size_t i = 0; i < kBytes; ++i) {
    const size_t x = (i % kStride) / 4, y = i / kStride;
    const uint8_t noise = static_cast<uint8_t>(random());
    const uint8_t flat = static_cast<uint8_t>(x / 16 * 29 + y / 12 * 7 + i % 4 * 80);
    image[i] = ((x / 16 + y / 12) % 3 == 0) ? flat : noise;
  }
  return image;
}

// The host's threads: each sweeps byte 3 of every pixel and the tails of
// its own band of rows, one value per sweep, checking each byte against its
// previous store. Several bands make each row's sweeps come faster.
class HostWriters {
 public:
  HostWriters(uint8_t *image, int32_t threads) : image_(image), last_(kHeight, 0) {
    for (int32_t t = 0; t < threads; ++t) {
      Band &b = bands_.emplace_back();
      b.first = kHeight * t / threads;
      b.end = kHeight * (t + 1) / threads;
    }
    for (Band &b : bands_) b.thread = std::thread([this, &b] { Run(b); });
    // The call starts only once every writer is sweeping.
    for (Band &b : bands_)
      while (b.sweeps.load() < 1) std::this_thread::yield();
  }
  ~HostWriters() { Stop(); }
  HostWriters(const HostWriters &) = delete;
  HostWriters &operator=(const HostWriters &) = delete;

  void Stop() {
    stop_.store(true);
    for (Band &b : bands_)
      if (b.thread.joinable()) b.thread.join();
  }
  // The fewest sweeps any band has finished.
  int64_t sweeps() const {
    int64_t fewest = INT64_MAX;
    for (const Band &b : bands_) fewest = std::min(fewest, b.sweeps.load());
    return fewest;
  }
  // Host bytes found changed on a later sweep (after Stop).
  int64_t lost_while_running() const {
    int64_t lost = 0;
    for (const Band &b : bands_) lost += b.lost;
    return lost;
  }
  // Host bytes that do not hold the last value written to their row (after
  // Stop).
  int64_t LostAtTheEnd() const {
    int64_t lost = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t *row = image_ + size_t{static_cast<uint32_t>(y)} * kStride;
      const uint8_t want = last_[static_cast<size_t>(y)];
      for (int32_t x = 0; x < kWidth; ++x) lost += row[4 * x + 3] != want;
      for (int32_t t = kWidth * 4; t < kStride; ++t) lost += row[t] != want;
    }
    return lost;
  }

 private:
  struct Band {
    int32_t first = 0, end = 0;
    int64_t lost = 0;
    std::atomic<int64_t> sweeps{0};
    std::thread thread;
  };

  void Run(Band &b) {
    for (int64_t sweep = 0;; ++sweep) {
      // Successive values always differ (37 is odd).
      const uint8_t value = static_cast<uint8_t>(sweep * 37 + 11);
      // The first sweep, before the call, finds the picture's own bytes.
      const bool check = sweep > 0;
      for (int32_t y = b.first; y < b.end; ++y) {
        if (stop_.load(std::memory_order_relaxed)) return;
        volatile uint8_t *row = image_ + size_t{static_cast<uint32_t>(y)} * kStride;
        const uint8_t before = last_[static_cast<size_t>(y)];
        for (int32_t x = 0; x < kWidth; ++x) {
          volatile uint8_t &a = row[4 * x + 3];
          if (check && a != before) ++b.lost;
          a = value;
        }
        for (int32_t t = kWidth * 4; t < kStride; ++t) {
          if (check && row[t] != before) ++b.lost;
          row[t] = value;
        }
        last_[static_cast<size_t>(y)] = value;
      }
      b.sweeps.store(sweep + 1);
    }
  }

  uint8_t *image_;
  std::vector<uint8_t> last_;  // each band writes its own rows' entries
  std::atomic<bool> stop_{false};
  std::deque<Band> bands_;  // not moved once made: the threads hold them
};

struct Case {
  const Export *e;
  Path path;
};

class HostBytes : public ::testing::TestWithParam<Case> {};

TEST_P(HostBytes, HostWritesToByte3AndRowTailsDuringTheCallAreKept) {
  const Export &e = *GetParam().e;
  const Path path = GetParam().path;
  if (path != Path::kLibrary) {
    if (!e.ops->compiled(path)) GTEST_SKIP() << PathName(path) << " not built";
    if (!e.ops->supported(path)) GTEST_SKIP() << PathName(path) << " not on this CPU";
    ASSERT_EQ(e.ops->table(path), path) << "asked for " << PathName(path) << ", got the table of "
                                        << PathName(e.ops->table(path));
  }
  const std::vector<uint8_t> input = Input();
  std::vector<uint8_t> alone = input;
  ASSERT_EQ(e.call(path, alone.data()), 0);
  size_t changed = 0;
  for (size_t i = 0; i < kBytes; ++i) changed += alone[i] != input[i];
  // A call that changes no colour would meet the writer on no store.
  ASSERT_GT(changed, kBytes / 8) << "the call changed few bytes";

  for (int call = 0; call < kCalls; ++call) {
    std::vector<uint8_t> image = input;
    HostWriters writer(image.data(), kWriters);
    const int64_t sweeps_before = writer.sweeps();
    const int32_t result = e.call(path, image.data());
    const int64_t sweeps_during = writer.sweeps() - sweeps_before;
    writer.Stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(writer.lost_while_running(), 0)
        << "call " << call << ": host bytes put back to an older value, seen on a later sweep ("
        << sweeps_during << " sweeps during the call)";
    EXPECT_EQ(writer.LostAtTheEnd(), 0)
        << "call " << call << ": host bytes that do not hold the writer's last value";
    size_t colour_differs = 0, first = kBytes;
    for (size_t i = 0; i < kBytes; ++i) {
      const bool colour = i % kStride < size_t{kWidth} * 4 && i % 4 != 3;
      if (colour && image[i] != alone[i] && colour_differs++ == 0) first = i;
    }
    EXPECT_EQ(colour_differs, 0u) << "call " << call << ": colour bytes differ from the call "
                                  << "without the writer, first at byte " << first;
    if (::testing::Test::HasFailure()) break;
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Export &e : kExports)
    for (Path p : {Path::kC, Path::kSSE2, Path::kAVX2, Path::kAVX512, Path::kLibrary})
      cases.push_back({&e, p});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
  return std::string(info.param.e->name) + "_" + PathName(info.param.path);
}

INSTANTIATE_TEST_SUITE_P(Exports, HostBytes, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
