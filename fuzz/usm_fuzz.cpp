// f_USM under fuzzed layouts, settings and host floating-point states. The
// truth is the C rows with the automatic plan in the default state, checked
// against the tests' plain model on small cases; every other path, and the
// export itself, run in the host's state and give its bytes.
#include "focus_paths.h"
#include "fuzz_harness.h"
#include "pxfocus.h"
#include "reference.h"

namespace {

constexpr int64_t kModelBudget = 60000;

int32_t Clamp(int32_t v, int32_t high) { return v < 0 ? 0 : v > high ? high : v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pxfuzz;
  Input in(data, size);
  const Layout L = ReadLayout(in, RowSpan);
  const int32_t radius =
      in.Setting({0, 1, -1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 65, 99, 100, 101, -100,
                  INT32_MIN, INT32_MAX});
  const int32_t amount =
      in.Setting({0, 1, -1, 50, 99, 100, 101, 127, 128, 499, 500, 501, INT32_MIN, INT32_MAX});
  const int32_t threshold =
      in.Setting({0, 1, -1, 2, 127, 128, 254, 255, 256, INT32_MIN, INT32_MAX});
  const pxfocus::BlurPlan forced = ReadPlan(in);
  const pxtest::HostState host = ReadHostState(in);
  // The block ends at byte 2 of the last pixel of the last row: f_USM never
  // writes byte 3 or the row tails, and needs none of them for its colours.
  const Span span = RowSpan(L.width, L.height, L.stride);
  const std::vector<uint8_t> original = in.Bytes(static_cast<size_t>(span.size));
  const std::string call = "f_USM " + Describe(L) + " radius " + std::to_string(radius) +
                           " amount " + std::to_string(amount) + " threshold " +
                           std::to_string(threshold) + ", host " + Describe(host);

  Block truth_block(span, original);
  const int32_t truth_result =
      pxfocus::Usm(truth_block.image(), L.width, L.height, L.stride, radius, amount, threshold,
                   pxfocus::RowsFor(pxfocus::Isa::kC));
  if (truth_result != 0) Fail("result " + std::to_string(truth_result) + ", expected 0", call);
  const std::vector<uint8_t> truth = truth_block.Bytes();

  // Only colour bytes change, and only when there is a radius and a block;
  // on small cases they are the model's.
  const int32_t r = Clamp(radius, 100);
  if (!FocusAccepts(L.width, L.height, L.stride) || r == 0) {
    CheckSame(original, truth, "a call that does nothing", call);
  } else {
    CheckUntouchedOutside(ColourBytes(L, span), original, truth, call);
    const int64_t pixels = int64_t{L.width > 0 ? L.width : 0} * L.height;
    if ((2 * int64_t{r} + 1) * (pixels + 1) <= kModelBudget) {
      std::vector<uint8_t> model = original;
      pxtest::ReferenceUsm(model, L.width > 0 ? L.width : 0, L.height, L.stride, r,
                           Clamp(amount, 500), Clamp(threshold, 255));
      CheckSame(model, truth, "the C rows against the plain model", call);
    }
  }

  for (const FocusPath &path : FocusPaths(forced, call)) {
    CheckInHostState(host, span, original, truth, path.name, call, [&](uint8_t *image) {
      return pxfocus::Usm(image, L.width, L.height, L.stride, radius, amount, threshold,
                          *path.rows, path.plan);
    });
  }

  CheckInHostState(host, span, original, truth, "", call, [&](uint8_t *image) {
    return f_USM(image, L.width, L.height, L.stride, radius, amount, threshold);
  });
  return 0;
}
