// pxadjust: adjusts an image file (or the built-in test chart) with the px
// libraries, loaded by name at run time, and writes the result as PNG.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chart.h"
#include "exit_codes.h"
#include "image.h"
#include "libraries.h"
#include "options.h"

namespace {

using namespace pxadjust;

int Error(int code, const std::string &message) {
  std::fprintf(stderr, "pxadjust: %s\n", message.c_str());
  return code;
}

void Note(const Options &options, const std::string &message) {
  if (options.verbose) std::fprintf(stderr, "pxadjust: %s\n", message.c_str());
}

// True when both names exist and are the same file.
bool SameFile(const std::string &a, const std::string &b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

// The bytes past each row's last pixel, row after row.
std::vector<uint8_t> RowPadding(const BgraImage &image) {
  std::vector<uint8_t> padding;
  const auto row_bytes = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < image.height; ++y)
    padding.insert(padding.end(), image.Row(y) + row_bytes,
                   image.Row(y) + static_cast<size_t>(image.stride));
  return padding;
}

int Run(const std::vector<std::string> &args) {
  Options options;
  std::string error;
  if (!ParseCommandLine(args, &options, &error))
    return Error(kExitUsage, error + " (see pxadjust --help)");
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("pxadjust " PXADJUST_VERSION);
    return kExitOk;
  }
  for (const std::string &note : options.range_notes) Note(options, "note: " + note);

  if (!options.input.empty() && SameFile(options.input, options.output))
    return Error(kExitUsage, "output '" + options.output + "' is the input file; "
                                 "pxadjust never overwrites its input");

  // Every library is found before any file is read, so a missing one costs
  // nothing; only the adjustments asked for need theirs.
  Libraries libraries(options.lib_dir.empty() ? DefaultLibraryDirectory() : options.lib_dir);
  std::vector<void *> exports;
  for (const Adjustment &adj : options.adjustments) {
    void *address = libraries.Find(adj.kind, &error);
    if (address == nullptr) return Error(kExitLibrary, error);
    exports.push_back(address);
    Note(options, adj.text + ": " + AdjusterFor(adj.kind).export_name + " from " +
                      libraries.PathOf(AdjusterFor(adj.kind).library));
  }

  // The buffer handed to the libraries is padded and written; with --crop
  // that is the rectangle, and the image it is cut from is neither.
  const bool crop = options.crop_width > 0;
  const BufferUse adjusted{options.pad, true, options.compare};
  const BufferUse source = crop ? BufferUse{0, false, false} : adjusted;
  BgraImage image;
  Failure failure;
  if (options.input.empty()) {
    int32_t stride = 0;
    if (!PlanLayout(kChartWidth, kChartHeight, source, &stride, &failure) ||
        !AllocateImage(kChartWidth, kChartHeight, stride, &image, &failure))
      return Error(failure.code, failure.message);
    DrawChart(&image);
  } else if (!LoadImageFile(options.input, source, &image, &failure)) {
    return Error(failure.code, failure.message);
  }
  Note(options, std::string(options.input.empty() ? "built-in chart" : "'" + options.input + "'") +
                    ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels");
  if (crop) {
    BgraImage cropped;
    if (!CropImage(image, options.crop_x, options.crop_y, options.crop_width,
                   options.crop_height, adjusted, &cropped, &failure))
      return Error(failure.code, failure.message);
    image = std::move(cropped);
  }
  Note(options, "buffer: " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels, stride " + std::to_string(image.stride) + " bytes (" +
                    std::to_string(image.stride - 4 * image.width) + " bytes of padding per row)");

  BgraImage before;
  if (options.compare) {
    try {
      before = image;
    } catch (const std::bad_alloc &) {
      return Error(kExitTooLarge, "not enough memory for --compare");
    }
  }

  for (size_t i = 0; i < options.adjustments.size(); ++i) {
    const Adjustment &adj = options.adjustments[i];
    const bool watch_padding = options.verbose && image.stride > 4 * image.width;
    const std::vector<uint8_t> padding = watch_padding ? RowPadding(image) : std::vector<uint8_t>();
    const auto start = std::chrono::steady_clock::now();
    const int32_t result =
        Apply(exports[i], adj, image.bytes.data(), image.width, image.height, image.stride);
    const auto stop = std::chrono::steady_clock::now();
    if (watch_padding) {
      const std::vector<uint8_t> now = RowPadding(image);
      size_t changed = 0;
      for (size_t k = 0; k < now.size(); ++k) changed += now[k] != padding[k];
      Note(options, adj.text + ": " + AdjusterFor(adj.kind).export_name +
                        (changed == 0 ? std::string(" left the row padding alone")
                                      : " changed " + std::to_string(changed) + " of " +
                                            std::to_string(now.size()) + " row-padding bytes"));
    }
    if (options.time) {
      const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
      std::printf("%-28s %10.3f ms\n", adj.text.c_str(), ms);
    }
    if (result != 0)
      return Error(kExitAdjustFailed, adj.text + ": " + AdjusterFor(adj.kind).export_name +
                                          " returned " + std::to_string(result));
  }

  int32_t out_width = 0, out_height = 0;
  std::vector<uint8_t> rgba;
  try {
    rgba = OutputPixels(options.compare ? &before : nullptr, image, &out_width, &out_height);
  } catch (const std::bad_alloc &) {
    return Error(kExitTooLarge, "not enough memory for the output picture");
  }
  // The buffers are no longer needed while the encoder holds its own copy.
  image = BgraImage();
  before = BgraImage();
  if (!WritePngFile(options.output, rgba, out_width, out_height, &failure))
    return Error(failure.code, failure.message);
  Note(options, "wrote '" + options.output + "' (" + std::to_string(out_width) + " x " +
                    std::to_string(out_height) + ")");
  return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    const int code = Run(args);
    std::fflush(stdout);
    return code;
  } catch (const std::bad_alloc &) {
    return Error(kExitTooLarge, "not enough memory");
  }
}
