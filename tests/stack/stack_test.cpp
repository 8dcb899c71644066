// The stack each export needs at most, measured on every path this CPU has
// and held to the figure the library's public header states for this build.
// Each call runs with that figure as its limit, past which the stack has no
// access: a call that reaches further faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "focus.h"
#include "focus_rows.h"
#include "hue.h"
#include "hue_rows.h"
#include "px_isa_test.h"
#include "px_stack_depth.h"
#include "tone.h"
#include "tone_rows.h"
#include "vivid.h"
#include "vivid_rows.h"

namespace pxtest {
namespace {

PXTEST_ISA_PACKAGE(FocusSets, pxfocus);
PXTEST_ISA_PACKAGE(HueSets, pxhue);
PXTEST_ISA_PACKAGE(ToneSets, pxtone);
PXTEST_ISA_PACKAGE(VividSets, pxvivid);

// What the headers state (pxfocus.h, pxhue.h, pxtone.h, pxvivid.h), in
// bytes, per build.
struct Promise {
  size_t blur, usm, hue, tone, vivid;
};
constexpr size_t kKiB = 1024;
#if defined(_WIN32) && !defined(_WIN64)
constexpr Promise kPromise{16 * kKiB, 20 * kKiB, 16 * kKiB, 8 * kKiB, 8 * kKiB};
#else
constexpr Promise kPromise{24 * kKiB, 32 * kKiB, 16 * kKiB, 8 * kKiB, 8 * kKiB};
#endif

// The guard lies between one page less than the promise and the promise.
constexpr size_t kPage = 4 * kKiB;

struct Case {
  std::string what;
  std::function<void()> call;
};

// Runs every case with its stack ending within a page below `promise`,
// fails where one goes deeper, prints the deepest and returns it.
size_t Deepest(const char *library, size_t promise, const std::vector<Case> &cases) {
  const size_t limit = promise - kPage;
  size_t deepest = 0;
  std::string where;
  for (const Case &c : cases) {
    const StackUse use = MeasureStack(limit, c.call);
    EXPECT_TRUE(use.ok) << c.what << ": no thread with a guarded stack";
    // Every call changes some stack (its return address at least): none
    // seen means the paint is not where the call runs.
    EXPECT_GT(use.bytes, 0u) << c.what;
    if (use.bytes > deepest) {
      deepest = use.bytes;
      where = c.what;
    }
  }
  std::printf("%s: %zu bytes of stack changed at most (%s); the header states %zu\n", library,
              deepest, where.c_str(), promise);
  return deepest;
}

// An image of every shape the cases need, refilled before each call.
class Image {
 public:
  Image(int32_t w, int32_t h) : width(w), height(h), stride(4 * w) {
    bytes_.resize(static_cast<size_t>(height) * static_cast<size_t>(stride));
  }
  uint8_t *Fresh() {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 77 + i / 9);
    return bytes_.data();
  }
  const int32_t width, height, stride;

 private:
  std::vector<uint8_t> bytes_;
};

// A call that runs out of stack under 64-bit wine ends the process with
// status 0 and no word: the test counts as passed only when this line comes
// out at the end (tests/stack/CMakeLists.txt).
class CompletionLine : public ::testing::Environment {
 public:
  void TearDown() override {
    if (::testing::UnitTest::GetInstance()->Passed())
      std::printf("every stack case ran within its limit\n");
  }
};
::testing::Environment *const kCompletionLine =
    ::testing::AddGlobalTestEnvironment(new CompletionLine);

#define PX_SKIP_IF_INSTRUMENTED()                                              \
  if (kStackInstrumented) GTEST_SKIP() << "the sanitizers' frames are larger"

TEST(Stack, Pxfocus) {
  PX_SKIP_IF_INSTRUMENTED();
  using pxfocus::BlurKernel;
  using pxfocus::BlurStore;
  static Image tall(23, 260), small(3, 3);
  std::vector<Case> blur, usm;
  for (const auto &runnable : CheckedRunnableSets<FocusSets>()) {
    const pxfocus::FocusRows &rows = *runnable.rows;
    const std::string set = runnable.name();
    for (BlurKernel kernel : {BlurKernel::kAuto, BlurKernel::kTaps, BlurKernel::kBoxes,
                              BlurKernel::kWide})
      for (BlurStore store : {BlurStore::kRing, BlurStore::kBlock}) {
        const pxfocus::BlurPlan plan{kernel, store};
        static const char *const kKernels[] = {"auto", "taps", "boxes", "wide"};
        const std::string path = set + " " + kKernels[static_cast<int>(kernel)] +
                                 (store == BlurStore::kRing ? " ring" : " block");
        for (float sigma : {1.0f, 5.0f, 13.5f, 14.0f, 30.0f, 100.0f, 255.0f, 300.0f})
          blur.push_back({"blur sigma " + std::to_string(sigma) + " " + path, [&rows, plan,
                                                                                  sigma] {
                             pxfocus::GaussBlur(tall.Fresh(), tall.width, tall.height,
                                                tall.stride, sigma, rows, plan);
                           }});
        blur.push_back({"blur sigma 1e6 " + path, [&rows, plan] {
                           pxfocus::GaussBlur(small.Fresh(), small.width, small.height,
                                              small.stride, 1e6f, rows, plan);
                         }});
        for (int32_t radius : {1, 13, 14, 40, 100})
          for (int32_t threshold : {0, 5})
            usm.push_back({"usm radius " + std::to_string(radius) + " threshold " +
                                 std::to_string(threshold) + " " + path,
                             [&rows, plan, radius, threshold] {
                               pxfocus::Usm(tall.Fresh(), tall.width, tall.height, tall.stride,
                                            radius, 300, threshold, rows, plan);
                             }});
      }
  }
  Deepest("f_FastGaussFilter", kPromise.blur, blur);
  Deepest("f_USM", kPromise.usm, usm);
}

TEST(Stack, Pxhue) {
  PX_SKIP_IF_INSTRUMENTED();
  static Image image(67, 5);
  std::vector<Case> cases;
  for (const auto &runnable : CheckedRunnableSets<HueSets>()) {
    const pxhue::HueRows &rows = *runnable.rows;
    const std::string set = runnable.name();
    // The null image prints its message: the formatted output's frames.
    cases.push_back({"null image " + set, [&rows] {
                       pxhue::HsvAdjust(nullptr, 4, 4, 16, 10.0f, 0.1f, 0.1f, rows);
                       std::fflush(stdout);
                     }});
    for (float hue : {0.0f, 40.0f, -400.5f})
      cases.push_back({"hue " + std::to_string(hue) + " " + set, [&rows, hue] {
                         pxhue::HsvAdjust(image.Fresh(), image.width, image.height, image.stride,
                                          hue, 0.3f, -0.2f, rows);
                       }});
  }
  std::printf("\n");
  Deepest("f_HSVAdjust", kPromise.hue, cases);
}

TEST(Stack, Pxtone) {
  PX_SKIP_IF_INSTRUMENTED();
  static Image image(67, 5);
  std::vector<Case> cases;
  for (const auto &runnable : CheckedRunnableSets<ToneSets>()) {
    const pxtone::ToneRows &rows = *runnable.rows;
    const std::string set = runnable.name();
    for (int32_t contrast : {-100, 0, 30, 100})
      cases.push_back({"contrast " + std::to_string(contrast) + " " + set, [&rows, contrast] {
                         pxtone::BrightContrast(image.Fresh(), image.width, image.height,
                                                image.stride, 20, contrast, rows);
                       }});
  }
  Deepest("f_BrightContrast", kPromise.tone, cases);
}

TEST(Stack, Pxvivid) {
  PX_SKIP_IF_INSTRUMENTED();
  static Image image(67, 5);
  std::vector<Case> cases;
  for (const auto &runnable : CheckedRunnableSets<VividSets>()) {
    const pxvivid::VividRows &rows = *runnable.rows;
    const std::string set = runnable.name();
    for (int32_t amount : {-100, 50, 100})
      cases.push_back({"amount " + std::to_string(amount) + " " + set, [&rows, amount] {
                         pxvivid::Saturation(image.Fresh(), image.width, image.height,
                                             image.stride, amount, rows);
                       }});
  }
  Deepest("f_Saturation", kPromise.vivid, cases);
}

}  // namespace
}  // namespace pxtest
