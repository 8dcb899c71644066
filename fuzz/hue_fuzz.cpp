// f_HSVAdjust under fuzzed layouts, raw-bit shifts and host floating-point
// states. The truth is the C rows in the default state; every row set the
// CPU supports, and the export itself, run in the host's state and give its
// bytes.
#include "fuzz_harness.h"
#include "pxhue.h"
#include "cpu.h"
#include "hue.h"
#include "hue_rows.h"

namespace {
PXTEST_ISA_PACKAGE(HueSets, pxhue);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pxfuzz;
  Input in(data, size);
  const Layout L = ReadLayout(in, RowSpan);
  const std::vector<float> edges = FloatEdges();
  const float hue = in.Float(edges);
  const float saturation = in.Float(edges);
  const float value = in.Float(edges);
  const pxtest::HostState host = ReadHostState(in);
  const Span span = RowSpan(L.width, L.height, L.stride);
  const std::vector<uint8_t> original = in.Bytes(static_cast<size_t>(span.size));
  const std::string call = "f_HSVAdjust " + Describe(L) + " hue " + FloatText(hue) +
                           " saturation " + FloatText(saturation) + " value " +
                           FloatText(value) + ", host " + Describe(host);

  Block truth_block(span, original);
  pxhue::HsvAdjust(truth_block.image(), L.width, L.height, L.stride, hue, saturation, value,
                   pxhue::RowsFor(pxhue::Isa::kC));
  const std::vector<uint8_t> truth = truth_block.Bytes();
  CheckUntouchedOutside(ColourBytes(L, span), original, truth, call);

  for (const auto &set : RunnableSets<HueSets>(call)) {
    const pxhue::HueRows &rows = *set.rows;
    const std::string path = std::string(set.name()) + " rows";
    CheckInHostState(host, span, original, truth, path, call, [&](uint8_t *image) {
      return pxhue::HsvAdjust(image, L.width, L.height, L.stride, hue, saturation, value, rows);
    });
  }

  // A null image, the one call the export refuses: tried on inputs of width
  // -2 (it prints one line each time), on every row set and through the
  // export, in the host's state. Result -1, and the state comes back.
  if (L.width == -2) {
    for (const auto &set : RunnableSets<HueSets>(call)) {
      const pxhue::HueRows &rows = *set.rows;
      int32_t null_result = 0;
      RunAsHost(host, call + ", null image, " + set.name() + std::string(" rows"), [&] {
        null_result = pxhue::HsvAdjust(nullptr, L.width, L.height, L.stride, hue, saturation,
                                       value, rows);
      });
      if (null_result != -1)
        Fail("null image: result " + std::to_string(null_result) + ", expected -1", call);
    }
    int32_t null_result = 0;
    RunAsHost(host, call + ", null image", [&] {
      null_result = f_HSVAdjust(nullptr, L.width, L.height, L.stride, hue, saturation, value);
    });
    if (null_result != -1)
      Fail("null image: result " + std::to_string(null_result) + ", expected -1", call);
  }

  CheckInHostState(host, span, original, truth, "", call, [&](uint8_t *image) {
    return f_HSVAdjust(image, L.width, L.height, L.stride, hue, saturation, value);
  });
  return 0;
}
