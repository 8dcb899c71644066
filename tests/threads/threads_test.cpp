// The five exports called from eight threads at once, as a host with worker
// threads calls them: each thread works on buffers of its own, in a
// floating-point state of its own (rounding mode, flush-to-zero and
// denormals-are-zero, unmasked exceptions), and must get the bytes and the
// result that one thread in the default state gets, with its own state
// given back after every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "px_fpstate.h"
#include "pxfocus.h"
#include "pxhue.h"
#include "pxtone.h"
#include "pxvivid.h"

namespace pxtest {
namespace {

constexpr int32_t kWidth = 67, kHeight = 23, kStride = kWidth * 4 + 12;
constexpr int kThreads = 8;
constexpr int kRounds = 20;

struct Job {
  const char *name;
  std::function<int32_t(uint8_t *)> call;
  // pxfocus's exports take height x stride bytes, the last row's tail
  // included; the others only the pixels of each row.
  bool whole_block;
};

const std::vector<Job> &Jobs() {
  static const std::vector<Job> jobs = {
      {"f_BrightContrast 25,-40",
       [](uint8_t *p) { return f_BrightContrast(p, kWidth, kHeight, kStride, 25, -40); }, false},
      {"f_BrightContrast -60,80",
       [](uint8_t *p) { return f_BrightContrast(p, kWidth, kHeight, kStride, -60, 80); }, false},
      {"f_Saturation 55", [](uint8_t *p) { return f_Saturation(p, kWidth, kHeight, kStride, 55); },
       false},
      {"f_Saturation -70",
       [](uint8_t *p) { return f_Saturation(p, kWidth, kHeight, kStride, -70); }, false},
      {"f_HSVAdjust 40,0.3,-0.1",
       [](uint8_t *p) { return f_HSVAdjust(p, kWidth, kHeight, kStride, 40.0f, 0.3f, -0.1f); },
       false},
      {"f_HSVAdjust -170.5,-0.6,0.25",
       [](uint8_t *p) { return f_HSVAdjust(p, kWidth, kHeight, kStride, -170.5f, -0.6f, 0.25f); },
       false},
      {"f_FastGaussFilter 0.7",
       [](uint8_t *p) { return f_FastGaussFilter(p, kWidth, kHeight, kStride, 0.7f); }, true},
      {"f_FastGaussFilter 4.5",
       [](uint8_t *p) { return f_FastGaussFilter(p, kWidth, kHeight, kStride, 4.5f); }, true},
      {"f_FastGaussFilter 30",
       [](uint8_t *p) { return f_FastGaussFilter(p, kWidth, kHeight, kStride, 30.0f); }, true},
      {"f_USM 2,180,5", [](uint8_t *p) { return f_USM(p, kWidth, kHeight, kStride, 2, 180, 5); },
       true},
      {"f_USM 9,90,0", [](uint8_t *p) { return f_USM(p, kWidth, kHeight, kStride, 9, 90, 0); },
       true},
  };
  return jobs;
}

// The same picture for every call: hard edges, ramps, greys and colours,
// alpha other than 255, and a pattern in the row padding. The block ends at
// the last byte the export may touch, so that a sanitizer sees any access
// past it.
std::vector<uint8_t> Input(bool whole_block) {
  std::vector<uint8_t> image(static_cast<size_t>(kStride) * kHeight);
  uint32_t seed = 12345;
  for (size_t i = 0; i < image.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t x = (i % kStride) / 4, y = i / kStride;
    const uint8_t noise = static_cast<uint8_t>(seed >> 24);
    image[i] = ((x / 8 + y / 5) % 3 == 0) ? static_cast<uint8_t>(x * 3 + y) : noise;
  }
  if (!whole_block) image.resize(image.size() - (kStride - kWidth * 4));
  return image;
}

struct Outcome {
  int32_t result = 0;
  std::vector<uint8_t> bytes;
};

Outcome RunAlone(const Job &job) {
  Outcome o;
  o.bytes = Input(job.whole_block);
  o.result = job.call(o.bytes.data());
  return o;
}

// Eight host states: the default one, Delphi's (zero-divide, overflow and
// invalid unmasked) with three rounding modes, rounding down, flush-to-zero
// with denormals-are-zero, rounding toward zero, and every exception but
// inexact unmasked with rounding up and single-precision x87.
std::vector<HostState> ThreadStates() {
  std::vector<HostState> states = {{0x037F, 0x1F80}};
  for (const HostState &h : pxtest::HostStates()) states.push_back(h);
  states.push_back({0x077F, 0x3F80});
  states.push_back({0x037F, 0x1F80 | pxtest::kMxcsrFlushToZero | pxtest::kMxcsrDenormalsAreZero});
  states.push_back({0x0F7F, 0x1F80 | pxtest::kMxcsrRoundTowardZero | pxtest::kMxcsrFlushToZero});
  states.push_back({0x0020 | pxtest::kX87RoundUp,
                    0x1000 | pxtest::kMxcsrRoundUp | pxtest::kMxcsrDenormalsAreZero});
  return states;
}

TEST(Threads, EveryExportFromEightThreadsInEightStatesGivesTheSingleThreadBytes) {
  const std::vector<Job> &jobs = Jobs();
  std::vector<Outcome> expected;
  const std::vector<uint8_t> inputs[2] = {Input(false), Input(true)};
  for (const Job &job : jobs) {
    expected.push_back(RunAlone(job));
    ASSERT_EQ(expected.back().result, 0) << job.name;
    // A call that changed nothing would make agreement between threads say
    // little.
    EXPECT_NE(expected.back().bytes, inputs[job.whole_block]) << job.name << " changed no byte";
  }
  const std::vector<HostState> states = ThreadStates();
  ASSERT_EQ(states.size(), static_cast<size_t>(kThreads));

  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<int> calls(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const HostState state = states[static_cast<size_t>(t)];
      // Buffers of this thread only, one for each job.
      std::vector<std::vector<uint8_t>> buffers(jobs.size());
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      pxtest::LoadFpState(state.x87_control, state.mxcsr);
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < jobs.size(); ++k) {
          // Each thread starts at another job, so different exports overlap.
          const size_t j =
              (k + static_cast<size_t>(t) * 3 + static_cast<size_t>(round)) % jobs.size();
          std::vector<uint8_t> &buffer = buffers[j];
          buffer = inputs[jobs[j].whole_block];
          const FpState before = pxtest::ReadFpState();
          const int32_t result = jobs[j].call(buffer.data());
          const FpState after = pxtest::ReadFpState();
          ++calls[static_cast<size_t>(t)];
          std::ostringstream why;
          if (result != expected[j].result) why << " returned " << result;
          if (buffer != expected[j].bytes) {
            size_t first = 0;
            while (buffer[first] == expected[j].bytes[first]) ++first;
            why << " differs from one thread first at byte " << first;
          }
          if (!(after == before)) why << " left the state " << after << " after " << before;
          if (!why.str().empty())
            failures[static_cast<size_t>(t)].push_back(jobs[j].name + why.str());
        }
      }
      pxtest::ResetFpState();
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(calls[static_cast<size_t>(t)], kRounds * static_cast<int>(jobs.size()));
    const std::vector<std::string> &f = failures[static_cast<size_t>(t)];
    EXPECT_TRUE(f.empty()) << "thread " << t << " in state " << states[static_cast<size_t>(t)]
                           << ": " << f.size() << " failed calls, the first: " << f.front();
  }
}

}  // namespace
}  // namespace pxtest
