// The command line of pxadjust: adjustments in the order given, file names
// and switches, parsed without side effects so every error can be reported
// before any file is read or written.
#ifndef PXADJUST_OPTIONS_H
#define PXADJUST_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "progress.h"

namespace pxadjust {

enum class AdjustmentKind { kUsm, kHsv, kTone, kVivid, kBlur };

// One value of an adjustment as the command line names it.
struct Field {
  const char *name;  // e.g. "BRIGHTNESS"
  bool is_float;     // 32-bit float, else 32-bit signed integer
  double min, max;   // the setting's documented range
  bool required;     // else `default_value` when left out
  double default_value;
  const char *meaning;
};

struct Adjuster {
  AdjustmentKind kind;
  const char *option;       // "--tone"
  const char *library;      // "pxtone"
  const char *export_name;  // "f_BrightContrast"
  const char *summary;
  int field_count;
  Field fields[3];
};

// The five adjustments in the order --help lists them.
const std::vector<Adjuster> &Adjusters();
const Adjuster &AdjusterFor(AdjustmentKind kind);

struct Adjustment {
  AdjustmentKind kind;
  int32_t ints[3] = {0, 0, 0};  // integer settings, in field order
  float floats[3] = {0, 0, 0};  // float settings, in field order
  std::string text;             // "--tone 10,20", for messages
};

struct Options {
  std::string input;   // empty: the built-in test chart; "-": standard input
  std::string output;  // file to write; "-": standard output
  // --out-dir DIR: every file name is an input, each written into DIR
  // (then `input` and `output` are empty).
  std::string out_dir;
  std::vector<std::string> inputs;
  // --format: the format for standard output and --out-dir.
  bool format_given = false;
  OutputFormat format = OutputFormat::kPng;
  int32_t jpeg_quality = kDefaultJpegQuality;
  int32_t png_level = kDefaultPngLevel;
  ProgressMode progress = ProgressMode::kAuto;
  std::vector<Adjustment> adjustments;
  int32_t pad = 0;      // bytes added to every row beyond width * 4
  // --crop X,Y,WIDTH,HEIGHT: only this rectangle of the input is adjusted
  // and written (crop_width 0: the whole image).
  int32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
  std::string lib_dir;  // empty: the directory pxadjust itself is in
  bool compare = false;
  bool time = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  // Settings outside their ranges; passed on as given, reported with --verbose.
  std::vector<std::string> range_notes;
};

constexpr int32_t kMaxPad = 4096;

// Parses the arguments after the program name. On failure returns false and
// sets `error` to a one-line message (without the program name).
bool ParseCommandLine(const std::vector<std::string> &args, Options *options,
                      std::string *error);

std::string UsageText();

}  // namespace pxadjust

#endif
