// Benchmarks of pxtone's export, per path.
#include "harness.h"

namespace pxbench {

void BenchPxtone(Report &report) { (void)report; }

}  // namespace pxbench
