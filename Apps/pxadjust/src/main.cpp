// pxadjust: adjusts image files (or the built-in test chart) with the px
// libraries, loaded by name at run time, and writes the results as PNG,
// JPEG, BMP or TGA.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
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
#include "output.h"
#include "progress.h"

namespace {

using namespace pxadjust;
namespace fs = std::filesystem;

// The progress line, if one may be on the screen: cleared before any other
// message goes to standard error.
Progress *g_progress = nullptr;

// Messages go to standard error, so they never mix with a picture written to standard output.
void Say(const std::string &message) {
  if (g_progress != nullptr) g_progress->Clear();
  std::fprintf(stderr, "pxadjust: %s\n", message.c_str());
}

// Hands the code back, so that a caller can report and leave in one return statement.
int Error(int code, const std::string &message) {
  Say(message);
  return code;
}

void Note(const Options &options, const std::string &message) {
  if (options.verbose) Say(message);
}

// True when both names exist and are the same file.
bool SameFile(const std::string &a, const std::string &b) {
  // equivalent compares the files themselves and not their spelling, so a link or a relative path
  // to the same file is recognised. An error, such as a missing file, counts as "not the same".
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// The bytes past each row's last pixel, row after row.
std::vector<uint8_t> RowPadding(const BgraImage &image) {
  std::vector<uint8_t> padding;
  // The stride must be at least this long. With 3 pixels and a stride of 16, a row has 12 bytes of
  // pixels and gives 4 bytes of padding.
  const auto row_bytes = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < image.height; ++y)
    padding.insert(padding.end(), image.Row(y) + row_bytes,
                   image.Row(y) + static_cast<size_t>(image.stride));
  return padding;
}

// One picture to make: from `input` (empty: the chart) into `output`.
struct Job {
  // "-" stands for standard input or standard output.
  std::string input, output;
  OutputFormat format = OutputFormat::kPng;
};

// A key for outputs that may not exist yet, which SameFile could not compare. "out/./a.png" and
// "out/a.png" give the same key; on Windows, so do names that differ only in case.
std::string SameNameKey(const std::string &path) {
  std::string key = fs::path(path).lexically_normal().string();
#if defined(_WIN32)
  // The cast to unsigned char is required: tolower is undefined for negative values, which a plain
  // char can hold.
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return key;
}

// The pictures the command line asks for, with the format of each, checked
// before anything is read or written.
bool PlanJobs(const Options &options, std::vector<Job> *jobs, Failure *failure) {
  const std::string known = "name it .png, .jpg, .jpeg, .bmp or .tga";
  if (options.out_dir.empty()) {
    // The format from the options stands only for standard output; for a named file, the name
    // decides and replaces it below.
    Job job{options.input, options.output, options.format};
    if (options.output != "-") {
      if (!FormatFromFileName(options.output, &job.format)) {
        *failure = {kExitOutputFormat, "cannot tell the format to write from the name '" +
                                           options.output + "': " + known};
        return false;
      }
      if (options.format_given && job.format != options.format) {
        *failure = {kExitUsage, std::string("--format ") + FormatName(options.format) +
                                    " disagrees with the output name '" + options.output + "'"};
        return false;
      }
      // An output that does not exist yet passes, since SameFile needs both files. The chart and
      // standard input have no file that could be overwritten.
      if (!options.input.empty() && options.input != "-" &&
          SameFile(options.input, options.output)) {
        *failure = {kExitUsage, "output '" + options.output +
                                    "' is the input file; pxadjust never overwrites its input"};
        return false;
      }
    } else if (StdoutIsTerminal()) {
      *failure = {kExitUsage, "standard output is a terminal: redirect it to a file for the "
                              "picture"};
      return false;
    }
    jobs->push_back(job);
    return true;
  }
  std::map<std::string, std::string> taken;  // output -> the input written there
  for (const std::string &input : options.inputs) {
    // Only the last part of the input's path is kept, so "a/x.png" and "b/x.png" aim at the same
    // output and are refused below.
    const fs::path name = fs::path(input).filename();
    Job job{input, "", options.format};
    std::string file = name.string();
    if (options.format_given) {
      // stem drops the last extension only: "photo.v2.bmp" keeps "photo.v2" and gets the extension
      // of the requested format.
      file = name.stem().string() + FormatExtension(options.format);
    } else if (!FormatFromFileName(file, &job.format)) {
      // An input whose name tells no format that can be written becomes a PNG; otherwise the
      // output keeps the input's file name and format.
      job.format = OutputFormat::kPng;
      file = name.stem().string() + FormatExtension(job.format);
    }
    job.output = (fs::path(options.out_dir) / file).string();
    // emplace leaves an existing entry alone and returns it, which lets the message name the
    // earlier input as well.
    const auto previous = taken.emplace(SameNameKey(job.output), input);
    if (!previous.second) {
      *failure = {kExitUsage, "inputs '" + previous.first->second + "' and '" + input +
                                  "' would both be written to '" + job.output + "'"};
      return false;
    }
    jobs->push_back(job);
  }
  // Only an output that is already there can be an input.
  for (const Job &job : *jobs) {
    std::error_code ec;
    if (!fs::exists(job.output, ec)) continue;
    // Each output is compared with every input, not just its own, because writing one picture
    // could destroy the input of a later job. That is why this runs after the whole list is built.
    for (const Job &other : *jobs)
      if (SameFile(other.input, job.output)) {
        *failure = {kExitUsage, "'" + job.output + "' (from '" + job.input + "') is the input '" +
                                    other.input + "'; pxadjust never overwrites an input"};
        return false;
      }
  }
  return true;
}

// steady_clock never goes back, so a change of the system time cannot distort the result.
double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Reads, adjusts and writes one picture. `label` goes before each progress
// step ("" or "[2/5] ").
bool Convert(const Options &options, const Job &job, const std::vector<void *> &exports,
             const std::string &label, Progress *progress, std::string *summary,
             Failure *failure) {
  // When the picture itself goes to standard output, timing lines there would corrupt it, so they
  // move to standard error.
  std::FILE *time_out = job.output == "-" ? stderr : stdout;
  const auto time_line = [&](const std::string &what, double ms) {
    if (!options.time) return;
    if (time_out == stderr && g_progress != nullptr) g_progress->Clear();
    std::fprintf(time_out, "%-28s %10.3f ms\n", what.c_str(), ms);
  };

  // The buffer handed to the libraries is padded and written; with --crop
  // that is the rectangle, and the image it is cut from is neither.
  const bool crop = options.crop_width > 0;
  const BufferUse adjusted{options.pad, true, options.compare, job.format};
  // Without --crop the image as read is the very buffer the libraries get, so it is laid out for
  // that from the start.
  const BufferUse source = crop ? BufferUse{0, false, false, job.format} : adjusted;
  const std::string source_name =
      job.input.empty() ? std::string("built-in chart")
                        : job.input == "-" ? std::string("standard input") : job.input;
  BgraImage image;
  progress->Step(label + "reading " + source_name);
  auto start = std::chrono::steady_clock::now();
  if (job.input.empty()) {
    int32_t stride = 0;
    // The order matters: PlanLayout sets the stride that AllocateImage takes, and && skips the
    // allocation when the layout is refused.
    if (!PlanLayout(kChartWidth, kChartHeight, source, &stride, failure) ||
        !AllocateImage(kChartWidth, kChartHeight, stride, &image, failure))
      return false;
    DrawChart(&image);
  } else if (!LoadImageFile(job.input, source, &image, failure)) {
    return false;
  }
  // Taken before cropping, so the reading time does not include the cut.
  time_line("read " + source_name, Milliseconds(start));
  Note(options, (job.input.empty() ? source_name : "'" + source_name + "'") + ": " +
                    std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels" + (image.alpha ? " with alpha" : ""));
  if (crop) {
    BgraImage cropped;
    if (!CropImage(image, options.crop_x, options.crop_y, options.crop_width,
                   options.crop_height, adjusted, &cropped, failure))
      return false;
    // From here on the rest of the function works on one image, whether it was cropped or not.
    image = std::move(cropped);
  }
  // The padding is the stride less 4 bytes per pixel: 101 pixels with a stride of 416 leave 416 -
  // 404 = 12 bytes.
  Note(options, "buffer: " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels, stride " + std::to_string(image.stride) + " bytes (" +
                    std::to_string(image.stride - 4 * image.width) + " bytes of padding per row)");

  BgraImage before;
  if (options.compare) {
    try {
      // Copied before the first adjustment, because the exports change the pixels in place.
      // Running out of memory is caught here so that it fails this picture alone; in a folder run
      // the next input still gets its turn.
      before = image;
    } catch (const std::bad_alloc &) {
      *failure = {kExitTooLarge, "not enough memory for --compare"};
      return false;
    }
  }

  for (size_t i = 0; i < options.adjustments.size(); ++i) {
    const Adjustment &adj = options.adjustments[i];
    const bool watch_padding = options.verbose && image.stride > 4 * image.width;
    // Copied before the clock starts and compared after it is read, so the check does not count
    // towards the export's time.
    const std::vector<uint8_t> padding = watch_padding ? RowPadding(image) : std::vector<uint8_t>();
    progress->Step(label + adj.text);
    start = std::chrono::steady_clock::now();
    // exports[i] belongs to adjustments[i], as Run fills the list in the same order. Each call
    // works on the result of the one before.
    const int32_t result =
        Apply(exports[i], adj, image.bytes.data(), image.width, image.height, image.stride);
    const double ms = Milliseconds(start);
    if (watch_padding) {
      const std::vector<uint8_t> now = RowPadding(image);
      size_t changed = 0;
      // Each comparison adds 0 or 1, giving the number of differing bytes. Both copies have the
      // same length, as the image's size and stride stay fixed during the call.
      for (size_t k = 0; k < now.size(); ++k) changed += now[k] != padding[k];
      Note(options, adj.text + ": " + AdjusterFor(adj.kind).export_name +
                        (changed == 0 ? std::string(" left the row padding alone")
                                      : " changed " + std::to_string(changed) + " of " +
                                            std::to_string(now.size()) + " row-padding bytes"));
    }
    time_line(adj.text, ms);
    // Any non-zero result ends the job: the remaining adjustments are skipped and no output is
    // written. The timing line above is printed even so.
    if (result != 0) {
      *failure = {kExitAdjustFailed, adj.text + ": " + AdjusterFor(adj.kind).export_name +
                                         " returned " + std::to_string(result)};
      return false;
    }
  }

  const std::string target = job.output == "-" ? std::string("standard output") : job.output;
  // The row count goes with this step because the writer's callback below reports its progress in
  // rows.
  progress->Step(label + "writing " + target, image.height);
  start = std::chrono::steady_clock::now();
  Picture picture;
  try {
    // A null first argument means there is no "before" picture to show. The result must own its
    // pixels, since both buffers are released right after.
    picture = OutputPixels(options.compare ? &before : nullptr, image);
  } catch (const std::bad_alloc &) {
    *failure = {kExitTooLarge, "not enough memory for the output picture"};
    return false;
  }
  // The buffers are no longer needed while the picture is written.
  image = BgraImage();
  before = BgraImage();
  WriteSettings settings;
  settings.format = job.format;
  settings.jpeg_quality = options.jpeg_quality;
  settings.png_level = options.png_level;
  if (!WriteImageFile(job.output, picture, settings,
                      [progress](int64_t rows) { progress->Advance(rows); }, failure))
    return false;
  // This time covers building the output picture as well as encoding and writing it.
  time_line("write " + target, Milliseconds(start));
  *summary = std::to_string(picture.width) + " x " + std::to_string(picture.height) + " " +
             FormatName(job.format) + (picture.channels == 4 ? " with alpha" : "");
  Note(options, "wrote '" + target + "' (" + *summary + ")");
  return true;
}

// Everything that can be refused cheaply comes first: the command line, then the plan of outputs,
// then the libraries. Pictures are read only after all of these succeed.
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

  std::vector<Job> jobs;
  Failure failure;
  if (!PlanJobs(options, &jobs, &failure)) return Error(failure.code, failure.message);

  // Every library is found before any file is read, so a missing one costs
  // nothing; only the adjustments asked for need theirs.
  Libraries libraries(options.lib_dir.empty() ? DefaultLibraryDirectory() : options.lib_dir);
  // One address per adjustment, in command-line order. An adjustment given twice appears twice,
  // though its library is loaded once. The libraries object above must outlive these addresses,
  // and does so until Run returns.
  std::vector<void *> exports;
  for (const Adjustment &adj : options.adjustments) {
    void *address = libraries.Find(adj.kind, &error);
    if (address == nullptr) return Error(kExitLibrary, error);
    exports.push_back(address);
    Note(options, adj.text + ": " + AdjusterFor(adj.kind).export_name + " from " +
                      libraries.PathOf(AdjusterFor(adj.kind).library));
  }

  Progress progress(options.progress);
  g_progress = &progress;
  // Resets the global pointer on every way out, exceptions included. Declared after progress, it
  // is destroyed before it, so the pointer never outlives its object; the handler in main still
  // calls Say once Run has been left.
  struct Forget {
    ~Forget() { g_progress = nullptr; }
  } forget;
  std::string summary;
  if (options.out_dir.empty()) {
    // Without an output folder, a successful PlanJobs has added exactly one job, so front() is
    // valid.
    if (!Convert(options, jobs.front(), exports, "", &progress, &summary, &failure))
      return Error(failure.code, failure.message);
    return kExitOk;
  }

  std::error_code ec;
  fs::create_directories(options.out_dir, ec);
  // A folder that already exists is no error. If creating it fails, the second test is skipped and
  // ec keeps the reason for the message; the second test catches a path that is there but is not a
  // folder.
  if (ec || !fs::is_directory(options.out_dir, ec)) {
    return Error(kExitWrite, "cannot make the output folder '" + options.out_dir + "'" +
                                 (ec ? ": " + ec.message() : std::string()));
  }
  // A failed input does not stop the run. The exit code is that of the first failure, whatever
  // goes wrong later.
  int first_failure = kExitOk;
  size_t failed = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job &job = jobs[i];
    const std::string label =
        "[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] ";
    // Cleared for each job, so nothing from an earlier failure is carried over.
    failure = Failure();
    if (Convert(options, job, exports, label, &progress, &summary, &failure)) {
      // The result line goes to standard output, which may share the terminal with the progress
      // line, so that line is removed first.
      progress.Clear();
      std::printf("%s -> %s (%s)\n", job.input.c_str(), job.output.c_str(), summary.c_str());
      // Output to a pipe or file is buffered; flushing after each picture shows it at once and
      // keeps it in step with the messages on standard error.
      std::fflush(stdout);
    } else {
      Say(job.input + ": " + failure.message);
      if (first_failure == kExitOk) first_failure = failure.code;
      ++failed;
    }
  }
  if (failed > 0)
    Say(std::to_string(failed) + " of " + std::to_string(jobs.size()) + " inputs failed");
  return first_failure;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    const int code = Run(args);
    // Flushed before returning, so that help, version and timing text still in the buffer is
    // written out here.
    std::fflush(stdout);
    return code;
  } catch (const std::bad_alloc &) {
    // Catches allocation failures that Convert does not turn into a Failure itself; such a failure
    // ends the whole run, even with inputs left.
    return Error(kExitTooLarge, "not enough memory");
  }
}
