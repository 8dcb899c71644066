// Benchmarks of pxvivid's export, per path.
#include "harness.h"

namespace pxbench {

void BenchPxvivid(Report &report) { (void)report; }

}  // namespace pxbench
