// The paths of pxfocus a fuzz target compares with the truth: every row set
// the CPU supports, each with every kernel (folded taps, nested boxes, wide
// boxes with 64-bit sums) and every store of rows (ring, block), and the
// automatic choice of both. Available once the core has its row tables.
#ifndef PX_FUZZ_FOCUS_PATHS_H
#define PX_FUZZ_FOCUS_PATHS_H

#if __has_include("focus_rows.h")
#include <string>
#include <vector>

#include "cpu.h"
#include "focus_rows.h"
#define PXFUZZ_FOCUS_ROWS 1

namespace pxfuzz {

struct FocusPath {
  const pxfocus::FocusRows *rows;
  pxfocus::BlurPlan plan;
  std::string name;
};

inline std::vector<FocusPath> FocusPaths() {
  using pxfocus::BlurKernel;
  using pxfocus::BlurStore;
  struct Kernel {
    BlurKernel kernel;
    const char *name;
  };
  struct Store {
    BlurStore store;
    const char *name;
  };
  const Kernel kernels[] = {{BlurKernel::kAuto, "auto kernel"},
                            {BlurKernel::kTaps, "taps"},
                            {BlurKernel::kBoxes, "boxes"},
                            {BlurKernel::kWide, "wide boxes"}};
  const Store stores[] = {{BlurStore::kAuto, "auto store"},
                          {BlurStore::kRing, "ring"},
                          {BlurStore::kBlock, "block"}};
  std::vector<FocusPath> paths;
  for (pxfocus::Isa isa : pxfocus::kAllIsas) {
    if (!pxfocus::IsaCompiled(isa) || !pxfocus::CpuSupports(isa)) continue;
    const pxfocus::FocusRows &rows = pxfocus::RowsFor(isa);
    if (rows.isa != isa) continue;
    for (const Kernel &k : kernels)
      for (const Store &s : stores) {
        pxfocus::BlurPlan plan;
        plan.kernel = k.kernel;
        plan.store = s.store;
        paths.push_back(FocusPath{&rows, plan,
                                  std::string(pxfocus::IsaName(isa)) + " rows, " + k.name +
                                      ", " + s.name});
      }
  }
  return paths;
}

}  // namespace pxfuzz

#endif
#endif
