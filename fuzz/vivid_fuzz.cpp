// f_Saturation under fuzzed layouts, amounts and host floating-point
// states. The truth is the C rows in the default state; every row set the
// CPU supports, and the export itself, run in the host's state and give its
// bytes.
#include "fuzz_harness.h"
#include "pxvivid.h"
#include "cpu.h"
#include "vivid.h"
#include "vivid_rows.h"

namespace {
PXTEST_ISA_PACKAGE(VividSets, pxvivid);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pxfuzz;
  Input in(data, size);
  const Layout L = ReadLayout(in, RowSpan);
  const std::vector<int32_t> edges = {0,   1,    -1,   2,   -2,   50,  -50,       99,
                                      -99, 100,  -100, 101, -101, 127, 128,       -128,
                                      255, 1000, INT32_MIN, INT32_MAX, INT32_MIN + 1};
  const int32_t amount = in.Setting(edges);
  const pxtest::HostState host = ReadHostState(in);
  const Span span = RowSpan(L.width, L.height, L.stride);
  const std::vector<uint8_t> original = in.Bytes(static_cast<size_t>(span.size));
  const std::string call = "f_Saturation " + Describe(L) + " amount " + std::to_string(amount) +
                           ", host " + Describe(host);

  Block truth_block(span, original);
  pxvivid::Saturation(truth_block.image(), L.width, L.height, L.stride, amount,
                      pxvivid::RowsFor(pxvivid::Isa::kC));
  const std::vector<uint8_t> truth = truth_block.Bytes();
  CheckUntouchedOutside(ColourBytes(L, span), original, truth, call);
  // Amount 0 does not access the buffer.
  if (amount == 0) CheckSame(original, truth, "amount 0", call);

  for (const auto &set : RunnableSets<VividSets>(call)) {
    const pxvivid::VividRows &rows = *set.rows;
    const std::string path = std::string(set.name()) + " rows";
    CheckInHostState(host, span, original, truth, path, call, [&](uint8_t *image) {
      return pxvivid::Saturation(image, L.width, L.height, L.stride, amount, rows);
    });
  }

  CheckInHostState(host, span, original, truth, "", call, [&](uint8_t *image) {
    return f_Saturation(image, L.width, L.height, L.stride, amount);
  });
  return 0;
}
