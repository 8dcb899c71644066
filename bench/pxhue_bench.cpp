// Benchmarks of pxhue's export, per path.
#include "harness.h"

namespace pxbench {

void BenchPxhue(Report &report) { (void)report; }

}  // namespace pxbench
