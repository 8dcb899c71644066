// f_BrightContrast under fuzzed layouts, settings and host floating-point
// states. The truth is the C rows in the default state; every row set the
// CPU supports, and the export itself, run in the host's state and give its
// bytes.
#include "fuzz_harness.h"
#include "pxtone.h"
#include "cpu.h"
#include "tone.h"
#include "tone_rows.h"

namespace {
PXTEST_ISA_PACKAGE(ToneSets, pxtone);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pxfuzz;
  Input in(data, size);
  const Layout L = ReadLayout(in, RowSpan);
  const std::vector<int32_t> edges = {0,   1,    -1,   2,    -2,   50,        -50,
                                      99,  -99,  100,  -100, 101,  -101,      255,
                                      256, -256, 1000, INT32_MIN, INT32_MAX, INT32_MIN + 1};
  const int32_t brightness = in.Setting(edges);
  const int32_t contrast = in.Setting(edges);
  const pxtest::HostState host = ReadHostState(in);
  const Span span = RowSpan(L.width, L.height, L.stride);
  const std::vector<uint8_t> original = in.Bytes(static_cast<size_t>(span.size));
  const std::string call = "f_BrightContrast " + Describe(L) + " brightness " +
                           std::to_string(brightness) + " contrast " +
                           std::to_string(contrast) + ", host " + Describe(host);

  Block truth_block(span, original);
  pxtone::BrightContrast(truth_block.image(), L.width, L.height, L.stride, brightness, contrast,
                         pxtone::RowsFor(pxtone::Isa::kC));
  const std::vector<uint8_t> truth = truth_block.Bytes();
  // Only colour bytes change; with no pixels, or with both settings 0 (the
  // map is the identity), nothing does.
  CheckUntouchedOutside(ColourBytes(L, span), original, truth, call);
  if (brightness == 0 && contrast == 0) CheckSame(original, truth, "settings 0", call);

  for (const auto &set : RunnableSets<ToneSets>(call)) {
    const pxtone::ToneRows &rows = *set.rows;
    const std::string path = std::string(set.name()) + " rows";
    CheckInHostState(host, span, original, truth, path, call, [&](uint8_t *image) {
      return pxtone::BrightContrast(image, L.width, L.height, L.stride, brightness, contrast,
                                    rows);
    });
  }

  // The export as a host calls it, in the host's state.
  CheckInHostState(host, span, original, truth, "", call, [&](uint8_t *image) {
    return f_BrightContrast(image, L.width, L.height, L.stride, brightness, contrast);
  });
  return 0;
}
