// The paths of pxfocus a fuzz target compares with the truth: every row set
// the CPU supports, each with the automatic plan and with a plan the input
// forces: a kernel (folded taps, nested boxes, wide boxes with 64-bit sums)
// and a store of rows (ring, block).
#ifndef PX_FUZZ_FOCUS_PATHS_H
#define PX_FUZZ_FOCUS_PATHS_H

#include <string>
#include <vector>

#include "cpu.h"
#include "focus.h"
#include "focus_rows.h"
#include "fuzz_harness.h"

namespace pxfuzz {

PXTEST_ISA_PACKAGE(FocusSets, pxfocus);

struct FocusPath {
  const pxfocus::FocusRows *rows;
  pxfocus::BlurPlan plan;
  std::string name;
};

// The plan a fuzz input forces besides the automatic one: one of the four
// kernels and one of the three stores, the caller's next rows fetched ahead
// (by default only large blocks are).
inline pxfocus::BlurPlan ReadPlan(Input &in) {
  const uint8_t b = in.Byte();
  pxfocus::BlurPlan plan;
  plan.kernel = static_cast<pxfocus::BlurKernel>(b % 4);
  plan.store = static_cast<pxfocus::BlurStore>(b / 4 % 3);
  plan.fetch = pxfocus::BlurFetch::kAlways;
  return plan;
}

inline std::string PlanName(const pxfocus::BlurPlan &plan) {
  static const char *const kernels[] = {"auto kernel", "taps", "boxes", "wide boxes"};
  static const char *const stores[] = {"auto store", "ring", "block"};
  return std::string(kernels[static_cast<int>(plan.kernel)]) + ", " +
         stores[static_cast<int>(plan.store)];
}

// Every row set the CPU supports with the automatic plan and with `forced`;
// a set whose table is another's fails `call`.
inline std::vector<FocusPath> FocusPaths(const pxfocus::BlurPlan &forced,
                                         const std::string &call) {
  std::vector<pxfocus::BlurPlan> plans = {pxfocus::BlurPlan()};
  if (forced.kernel != pxfocus::BlurKernel::kAuto || forced.store != pxfocus::BlurStore::kAuto)
    plans.push_back(forced);
  std::vector<FocusPath> paths;
  for (const auto &set : RunnableSets<FocusSets>(call))
    for (const pxfocus::BlurPlan &plan : plans)
      paths.push_back(
          FocusPath{set.rows, plan, std::string(set.name()) + " rows, " + PlanName(plan)});
  return paths;
}

}  // namespace pxfuzz

#endif
