// f_FastGaussFilter under fuzzed layouts, raw-bit sigmas and host
// floating-point states. The truth is the C rows with the automatic plan in
// the default state, checked against the tests' plain model on small cases;
// every other path, and the export itself, run in the host's state and give
// its bytes.
#include "focus_paths.h"
#include "fuzz_harness.h"
#include "pxfocus.h"
#include "reference.h"

namespace {

// Taps times pixels per pass that one call may cost: a usable sigma whose
// radius would pass it is folded below the largest radius that fits, so
// huge kernels are tried on tiny images only.
constexpr int64_t kTapBudget = int64_t{1} << 20;
// Cases small enough for the plain model.
constexpr int64_t kModelBudget = 60000;

float FitSigma(float sigma, int64_t pixels) {
  if (!(sigma >= 1.0f && sigma < 2147483648.0f)) return sigma;
  int64_t r_max = (kTapBudget / (pixels + 1) - 1) / 2;
  if (r_max < 1) r_max = 1;
  if (static_cast<double>(sigma) < static_cast<double>(r_max)) return sigma;
  return std::fmod(sigma, static_cast<float>(r_max));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pxfuzz;
  Input in(data, size);
  const Layout L = ReadLayout(in, FocusSpan);
  const int64_t pixels = int64_t{L.width > 0 ? L.width : 0} * (L.height > 0 ? L.height : 0);
  const float sigma = FitSigma(in.Float(FloatEdges()), pixels);
  const pxfocus::BlurPlan forced = ReadPlan(in);
  const pxtest::HostState host = ReadHostState(in);
  const Span span = FocusSpan(L.width, L.height, L.stride);
  const std::vector<uint8_t> original = in.Bytes(static_cast<size_t>(span.size));
  const std::string call = "f_FastGaussFilter " + Describe(L) + " sigma " + FloatText(sigma) +
                           ", host " + Describe(host);

  // What the header promises: a refused layout, sigma 0 and a sigma with no
  // kernel leave the block as it was; any other call leaves 255 in every
  // byte that is not a colour byte, and the model's colours.
  const bool usable = sigma != 0.0f && sigma > -1.0f && sigma < 2147483648.0f;
  const bool accepted = FocusAccepts(L.width, L.height, L.stride);
  const bool blurs = usable && accepted;

  Block truth_block(span, original);
  const bool done = pxfocus::GaussBlur(truth_block.image(), L.width, L.height, L.stride, sigma,
                                       pxfocus::RowsFor(pxfocus::Isa::kC));
  if (sigma != 0.0f && done != blurs)
    Fail(std::string("the blur says ") + (done ? "done" : "refused"), call);
  const std::vector<uint8_t> truth = truth_block.Bytes();

  if (!blurs) {
    CheckSame(original, truth, "a call that does nothing", call);
  } else {
    const std::vector<bool> colour = ColourBytes(L, span);
    for (size_t i = 0; i < truth.size(); ++i)
      if (!colour[i] && truth[i] != 255)
        Fail("byte " + std::to_string(i) + " is not a colour byte and is not 255", call);
    const int64_t taps = 2 * static_cast<int64_t>(sigma) + 1;
    if (taps * (pixels + 1) <= kModelBudget) {
      std::vector<uint8_t> model = original;
      pxtest::ReferenceBlur(model, L.width > 0 ? L.width : 0, L.height, L.stride, sigma);
      CheckSame(model, truth, "the C rows against the plain model", call);
    }
  }

  for (const FocusPath &path : FocusPaths(forced, call)) {
    Block block(span, original);
    bool path_done = false;
    RunAsHost(host, call + ", " + path.name, [&] {
      path_done = pxfocus::GaussBlur(block.image(), L.width, L.height, L.stride, sigma,
                                     *path.rows, path.plan);
    });
    if (path_done != done) Fail(path.name + ": another result than the C rows'", call);
    CheckSame(truth, block.Bytes(), path.name + " in the host's state", call);
  }

  CheckInHostState(host, span, original, truth, "", call, [&](uint8_t *image) {
    return f_FastGaussFilter(image, L.width, L.height, L.stride, sigma);
  });
  return 0;
}
