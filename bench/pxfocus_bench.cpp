// Benchmarks of pxfocus's export, per path.
#include "harness.h"

namespace pxbench {

void BenchPxfocus(Report &report) { (void)report; }

}  // namespace pxbench
