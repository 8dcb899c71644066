/*
 * Turns the program's arguments into an Options value and builds the help text, with one table of
 * adjustments behind both. A table row holds an option's name, its library export and the type,
 * range and default of its fields; parsing looks the option up there and stores values by field
 * position, while the help prints the same rows. Parsing is one pass from left to right that stops
 * at the first error, followed by checks on the file names, which may stand before, between or
 * after the options. An adjustment value outside its range is noted and kept, not refused.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "exit_codes.h"
#include "image.h"
#include "image_check.h"

namespace pxadjust {

// The table is built on the first call and lives until the program ends, so references and
// pointers to its rows stay valid. Within a row the required fields must come before the optional
// ones, because values are matched by position and only trailing ones can be left out.
const std::vector<Adjuster> &Adjusters() {
  // Rows with fewer than three fields are filled up with {}, whose name and meaning are null
  // pointers. Loops over the fields must therefore stop at field_count, not at the array's size.
  static const std::vector<Adjuster> adjusters = {
      {AdjustmentKind::kUsm, "--usm", "pxfocus", "f_USM",
       "unsharp-mask sharpening",
       3,
       {{"RADIUS", false, 0, 100, true, 0, "blur radius in pixels; 0 or less changes nothing"},
        {"AMOUNT", false, 0, 500, false, 100, "strength in percent"},
        {"THRESHOLD", false, 0, 255, false, 0,
         "smallest channel difference that is sharpened"}}},
      {AdjustmentKind::kHsv, "--hsv", "pxhue", "f_HSVAdjust",
       "shift hue, saturation and value",
       3,
       {{"HUE", true, -360, 360, true, 0, "degrees added to the hue"},
        {"SATURATION", true, -1, 1, false, 0, "added to the saturation (scale 0 to 1)"},
        {"VALUE", true, -1, 1, false, 0, "added to the value (scale 0 to 1)"}}},
      {AdjustmentKind::kTone, "--tone", "pxtone", "f_BrightContrast",
       "brightness and contrast",
       2,
       {{"BRIGHTNESS", false, -100, 100, true, 0, "levels added to every channel"},
        {"CONTRAST", false, -100, 100, false, 0,
         "percent; below 0 towards the mean luminance, above 0 away from it"},
        {}}},
      {AdjustmentKind::kVivid, "--vivid", "pxvivid", "f_Saturation",
       "HSL saturation",
       1,
       {{"AMOUNT", false, -100, 100, true, 0, "percent; -100 turns every pixel grey"}, {}, {}}},
      {AdjustmentKind::kBlur, "--blur", "pxfocus", "f_FastGaussFilter",
       "Gaussian blur",
       1,
       {{"SIGMA", true, 0, 100, true, 0, "standard deviation in pixels; 0 changes nothing"},
        {},
        {}}},
  };
  return adjusters;
}

// Maps a kind back to its row by a linear search, for code that holds an Adjustment and needs the
// option or export name.
const Adjuster &AdjusterFor(AdjustmentKind kind) {
  for (const Adjuster &s : Adjusters())
    if (s.kind == kind) return s;
  // Every enumerator has a row today, so this serves only to return something. A kind added
  // without a row would be answered with the first one, --usm.
  return Adjusters().front();
}

namespace {

// A plain comparison works for every char value, whereas std::isdigit must not be given a negative
// one, which a non-ASCII byte can be.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer that fits 32 bits, nothing else (no spaces, no hex).
bool ParseInt32(const std::string &text, int32_t *out) {
  // The text is checked by hand first because strtoll would skip leading spaces and stop quietly
  // at trailing characters. `out` is written only on success.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Refuses the empty string and a lone sign; an empty part such as the end of "10," fails here.
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!IsDigit(text[j])) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // Two limits are tested: "99999999999999999999" overflows long long and gives ERANGE, while
  // "3000000000" converts well but exceeds INT32_MAX.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A plain decimal number (optionally with an exponent) whose nearest 32-bit
// float is finite. "nan", "inf" and hex floats are refused.
bool ParseFloat32(const std::string &text, float *out) {
  // The scan walks over sign, digits, fraction and exponent and must end exactly at the end of the
  // text. That is why strtof needs no end pointer afterwards.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-" do
  // not.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exp_digits;
    // An exponent mark needs at least one digit: "1e" and "1e+" are refused, "1e3" is read as
    // 1000.
    if (exp_digits == 0) return false;
  }
  if (i != text.size()) return false;
  const float v = std::strtof(text.c_str(), nullptr);
  // Well-formed text can still be too large: "1e39" exceeds the largest 32-bit float and becomes
  // infinity. A tiny number such as "1e-60" stays finite and is accepted.
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Keeps empty parts, so the result has one more element than there are commas: "2,,5" gives "2",
// "" and "5", and an empty text gives one empty part. Callers can thus rely on at least one part,
// and a skipped value shows up as a bad number instead of shifting the later ones.
std::vector<std::string> SplitCommas(const std::string &text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The stream's default format drops trailing zeros, so 360 prints as "360" where std::to_string
// would give "360.000000".
std::string FormatNumber(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// `text` as lines of at most 79 columns, broken at spaces: the first line
// indented by `first`, the others by `rest`.
std::string Wrap(const std::string &text, size_t first, size_t rest) {
  // `line` starts as bare indentation, and `indent` holds its width, so line.size() > indent means
  // that the line already has a word.
  std::string out, line(first, ' ');
  size_t indent = first;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The 1 is the space before the word: on a line of 70 columns a word of 8 makes 79 and fits,
    // one of 9 starts a new line. A word is never split, so one wider than the line overruns it.
    if (line.size() > indent && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      indent = rest;
      line.assign(rest, ' ');
    }
    if (line.size() > indent) line += ' ';
    line += word;
  }
  // The last line is still pending when the words run out. The result ends in a newline, so
  // callers add "\n" only for a blank line.
  return out + line + "\n";
}

// Builds the notation shared by the help and the error messages. For --usm the fields add
// "RADIUS", "[,AMOUNT" and "[,THRESHOLD", and two closing brackets make
// "RADIUS[,AMOUNT[,THRESHOLD]]"; --hsv, with every field required, gives "HUE,SATURATION,VALUE".
std::string ValuePattern(const Adjuster &adjuster) {
  std::string pattern;
  int optional = 0;
  for (int f = 0; f < adjuster.field_count; ++f) {
    const Field &field = adjuster.fields[f];
    if (f > 0) pattern += field.required ? "," : "[,";
    if (!field.required && f > 0) ++optional;
    pattern += field.name;
  }
  // The brackets nest, since a later value can be given only if the earlier ones are, so all of
  // them close at the end.
  pattern += std::string(static_cast<size_t>(optional), ']');
  return pattern;
}

// Checks the number of values first, then converts each by its field's type and fills the missing
// ones with defaults. For example, "--usm 2" is stored as ints {2, 100, 0}.
bool ParseAdjustment(const Adjuster &adjuster, const std::string &value, Options *options,
                     std::string *error) {
  const std::vector<std::string> parts = SplitCommas(value);
  int required = 0;
  for (int f = 0; f < adjuster.field_count; ++f)
    if (adjuster.fields[f].required) ++required;
  const int given = static_cast<int>(parts.size());
  // `given` is at least 1 even for an empty value, so "--tone=" passes this test and is refused
  // below as a malformed BRIGHTNESS.
  if (given < required || given > adjuster.field_count) {
    *error = std::string(adjuster.option) + " expects " + ValuePattern(adjuster) + ", got '" + value + "'";
    return false;
  }
  Adjustment adj;
  adj.kind = adjuster.kind;
  // Joined with a space even when the option was written with "=", so messages show one form.
  adj.text = std::string(adjuster.option) + " " + value;
  for (int f = 0; f < adjuster.field_count; ++f) {
    const Field &field = adjuster.fields[f];
    // ints and floats are both indexed by the field's position, not by a count per type. The slot
    // of the other type stays 0.
    const auto index = static_cast<size_t>(f);
    double as_double = field.default_value;
    if (f < given) {
      const std::string &part = parts[index];
      bool ok = false;
      if (field.is_float) {
        ok = ParseFloat32(part, &adj.floats[index]);
        // Reading the slot before `ok` is tested is fine because the arrays start at zero and a
        // failed parse leaves them alone.
        as_double = adj.floats[index];
      } else {
        ok = ParseInt32(part, &adj.ints[index]);
        as_double = adj.ints[index];
      }
      if (!ok) {
        *error = std::string(adjuster.option) + ": " + field.name + " '" + part + "' is not " +
                 (field.is_float ? "a finite decimal number" : "a 32-bit integer");
        return false;
      }
      // Both bounds belong to the range. A double holds every int32_t and float exactly, so the
      // comparison does not round.
      if (as_double < field.min || as_double > field.max) {
        // A note, not an error: "--tone 150" adds "--tone BRIGHTNESS 150 is outside -100..100;
        // passed on to f_BrightContrast as given", and 150 is stored unchanged.
        options->range_notes.push_back(std::string(adjuster.option) + " " + field.name + " " + part +
                                       " is outside " + FormatNumber(field.min) + ".." +
                                       FormatNumber(field.max) + "; passed on to " +
                                       adjuster.export_name + " as given");
      }
    } else if (field.is_float) {
      adj.floats[index] = static_cast<float>(field.default_value);
    } else {
      adj.ints[index] = static_cast<int32_t>(field.default_value);
    }
  }
  // Appended only once every field is valid, so the list never holds a half-read adjustment, and
  // its order is that of the command line.
  options->adjustments.push_back(adj);
  return true;
}

}  // namespace

// Writes into `options` as it goes and does not reset it first, so the caller should pass a fresh
// one and ignore its contents after a failure.
bool ParseCommandLine(const std::vector<std::string> &args, Options *options,
                      std::string *error) {
  std::vector<std::string> files;
  std::set<std::string> once;  // the options with a value that are not adjustments
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // A lone "-" is shorter than two characters and so counts as a file name, meaning standard
    // input or output. An empty argument also lands here and is refused after the loop.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string name = arg;
    std::string inline_value;
    bool has_inline_value = false;
    const size_t eq = arg.find('=');
    // Only long options take "=", and only the first one splits: "--out-dir=a=b" names the
    // directory "a=b". "-h=1" stays whole and ends as an unknown option.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
      has_inline_value = true;
    }

    // Options without a value are reduced to a pointer to the bool they set, so the check for an
    // unwanted "=value" is written once. They may be repeated.
    bool *flag = nullptr;
    if (name == "-h" || name == "--help") flag = &options->help;
    else if (name == "--version") flag = &options->version;
    else if (name == "--verbose") flag = &options->verbose;
    else if (name == "--time") flag = &options->time;
    else if (name == "--compare") flag = &options->compare;
    // The progress options set a mode instead of a bool; this local gives them a target so they
    // share the path below. If both are given, the last one wins.
    bool progress_flag = false;
    if (name == "--progress" || name == "--no-progress") {
      progress_flag = true;
      options->progress = name == "--progress" ? ProgressMode::kOn : ProgressMode::kOff;
      flag = &progress_flag;
    }
    if (flag != nullptr) {
      if (has_inline_value) {
        *error = "option " + name + " takes no value";
        return false;
      }
      *flag = true;
      continue;
    }

    const Adjuster *adjuster = nullptr;
    for (const Adjuster &s : Adjusters())
      if (name == s.option) adjuster = &s;
    // The chain both recognises the name and supplies the text for the "needs a value" message. A
    // new option with a value needs a branch here and another below, where the final else treats
    // whatever is left as a directory.
    std::string pattern;
    if (adjuster != nullptr) pattern = ValuePattern(*adjuster);
    else if (name == "--pad") pattern = "BYTES";
    else if (name == "--crop") pattern = "X,Y,WIDTH,HEIGHT";
    else if (name == "--lib-dir") pattern = "DIR";
    else if (name == "--out-dir") pattern = "DIR";
    else if (name == "--format") pattern = "FORMAT";
    else if (name == "--quality") pattern = "QUALITY";
    else if (name == "--png-level") pattern = "LEVEL";
    else {
      *error = "unknown option '" + name + "'";
      return false;
    }
    // Adjustments may be repeated; a second --pad, --crop or --lib-dir would
    // silently replace the first.
    if (adjuster == nullptr && !once.insert(name).second) {
      *error = "option " + name + " given more than once";
      return false;
    }

    // The value is the rest of "--name=value" or the next argument; an
    // argument that is itself an option ("--...") is not taken as a value,
    // while a negative number ("-10,20") is.
    std::string value;
    // An inline value is taken even when empty, which leaves the refusal to the checks for that
    // option.
    if (has_inline_value) {
      value = inline_value;
    } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      // Advancing `i` consumes the argument, so the loop does not see it again as a file name or
      // an option.
      value = args[++i];
    } else {
      *error = "option " + name + " needs a value " + pattern;
      return false;
    }

    if (adjuster != nullptr) {
      if (!ParseAdjustment(*adjuster, value, options, error)) return false;
    } else if (name == "--pad") {
      int32_t pad = 0;
      if (!ParseInt32(value, &pad) || pad < 0 || pad > kMaxPad) {
        *error = "--pad: '" + value + "' is not a whole number of bytes from 0 to " +
                 std::to_string(kMaxPad);
        return false;
      }
      options->pad = pad;
    } else if (name == "--crop") {
      const std::vector<std::string> parts = SplitCommas(value);
      int32_t v[4] = {0, 0, 0, 0};
      // A wrong number of parts makes `ok` false before the loop starts, so parts[k] is never read
      // past its end.
      bool ok = parts.size() == 4;
      for (size_t k = 0; ok && k < 4; ++k)
        ok = ParseInt32(parts[k], &v[k]) && v[k] >= (k < 2 ? 0 : 1);
      if (!ok) {
        *error = "--crop expects X,Y,WIDTH,HEIGHT (X and Y 0 or more, WIDTH and HEIGHT 1 or "
                 "more), got '" + value + "'";
        return false;
      }
      // The width is at least 1 here, which keeps crop_width 0 free to mean the whole image.
      // Whether the rectangle lies within the image cannot be tested yet, as no file has been
      // read.
      options->crop_x = v[0];
      options->crop_y = v[1];
      options->crop_width = v[2];
      options->crop_height = v[3];
    } else if (name == "--format") {
      if (!ParseFormatName(value, &options->format)) {
        *error = "--format: '" + value + "' is not png, jpeg, bmp or tga";
        return false;
      }
      // The default format is PNG too, so this flag is what tells "--format png" from no --format
      // at all.
      options->format_given = true;
    } else if (name == "--quality" || name == "--png-level") {
      // Both options are whole numbers within fixed bounds and differ only in the bounds and in
      // the member that receives the result.
      const bool quality = name == "--quality";
      const int32_t low = quality ? kMinJpegQuality : kMinPngLevel;
      const int32_t high = quality ? kMaxJpegQuality : kMaxPngLevel;
      int32_t v = 0;
      if (!ParseInt32(value, &v) || v < low || v > high) {
        *error = name + ": '" + value + "' is not a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high);
        return false;
      }
      (quality ? options->jpeg_quality : options->png_level) = v;
    } else {
      // An empty directory has a meaning of its own in Options: no --out-dir, or the default
      // library directory. Without this test "--out-dir=" would silently switch back to the INPUT
      // OUTPUT form.
      if (value.empty()) {
        *error = name + ": empty directory name";
        return false;
      }
      (name == "--lib-dir" ? options->lib_dir : options->out_dir) = value;
    }
  }

  // Help and version need no file names, so the checks below are skipped. The loop has run to its
  // end by now, so a malformed option beside --help is still an error.
  if (options->help || options->version) return true;
  if (!options->out_dir.empty()) {
    if (files.empty()) {
      *error = "--out-dir needs at least one input file";
      return false;
    }
    for (const std::string &f : files) {
      // Each output takes its name from its input, which neither standard input nor an empty name
      // can supply.
      if (f.empty() || f == "-") {
        *error = std::string(f.empty() ? "empty file name" : "standard input ('-')") +
                 " cannot be one of the inputs of --out-dir";
        return false;
      }
    }
    // `input` and `output` stay empty in this mode, and the limit of two names below does not
    // apply.
    options->inputs = files;
    return true;
  }
  if (files.empty()) {
    *error = "no output file given";
    return false;
  }
  if (files.size() > 2) {
    *error = "too many file names ('" + files[2] + "'); expected [INPUT] OUTPUT, or "
             "--out-dir DIR INPUT...";
    return false;
  }
  for (const std::string &f : files) {
    // An empty input name must not get through, because an empty `input` stands for the built-in
    // test chart.
    if (f.empty()) {
      *error = "empty file name";
      return false;
    }
  }
  // The last name is the output: "a.png b.png" reads a.png and writes b.png, while "b.png" alone
  // leaves `input` empty and so selects the test chart.
  options->output = files.back();
  if (files.size() == 2) options->input = files.front();
  return true;
}

std::string UsageText() {
  std::ostringstream os;
  // Wrapped paragraphs already end in a newline, so each "\n" between them makes a blank line.
  os << "Usage: pxadjust [OPTION]... [INPUT] OUTPUT\n"
        "       pxadjust [OPTION]... --out-dir DIR INPUT...\n"
        "Adjust images with the px libraries and write them as PNG, JPEG, BMP or TGA.\n"
        "\n"
     << Wrap("INPUT is a PNG, JPEG, BMP or TGA file, or - for standard input; without "
             "it pxadjust uses its built-in test chart. OUTPUT's extension names the "
             "format written: .png, .jpg or .jpeg, .bmp, .tga (in any case); any other "
             "name is refused (exit status 7). OUTPUT - is standard output, written as "
             "PNG unless --format names another. A file is written through a temporary "
             "file renamed once complete. A picture read without alpha is written "
             "without it.", 0, 0)
     << "\n"
     << Wrap("With --out-dir every file name is an input, each written into DIR (made "
             "if missing) under its own name, or with the extension of --format; an "
             "input whose extension names no format is written as .png. Each is "
             "reported on a line of its own; the exit status is that of the first that "
             "failed, 0 if none did.", 0, 0)
     << "\n"
     << Wrap("The adjustments run in the order they are given and may be repeated; "
             "the other options with a value may be given once. Values outside a "
             "setting's range are passed on as given and the library decides what they "
             "do (most clamp them; a hue shift beyond 360 degrees turns some pixels "
             "black); --verbose says so.", 0, 0)
     << "\n"
        "Adjustments (values separated by commas, later ones may be left out):\n";
  // Adjustments are printed from the table, so a new row appears in the help by itself. The --tone
  // row starts with "  --tone BRIGHTNESS[,CONTRAST]", followed by its summary with the library and
  // export names.
  for (const Adjuster &adjuster : Adjusters()) {
    os << "  " << adjuster.option << " " << ValuePattern(adjuster) << "\n"
       << "      " << adjuster.summary << " (" << adjuster.library << " " << adjuster.export_name << ")\n";
    for (int f = 0; f < adjuster.field_count; ++f) {
      const Field &field = adjuster.fields[f];
      // For CONTRAST this starts "CONTRAST: -100 to 100, integer, default 0; "; a required field
      // has no default part.
      std::string line = std::string(field.name) + ": " + FormatNumber(field.min) + " to " +
                         FormatNumber(field.max) + (field.is_float ? ", decimal" : ", integer");
      if (!field.required) line += ", default " + FormatNumber(field.default_value);
      line += "; " + std::string(field.meaning);
      // Continuation lines are indented two columns deeper, so each field's name stands out at
      // column 6.
      os << Wrap(line, 6, 8);
    }
  }
  // The other options are literal text broken by hand, so a new one must be added here as well as
  // in ParseCommandLine. Many numbers come from constants, but the statuses quoted under Limits (3
  // and 4) and sizes such as 65535 are typed in and must be kept in step with the code.
  os << "\n"
        "Options:\n"
        "  --compare        write the image before and after side by side\n"
        "  --out-dir DIR    write each INPUT into DIR (see above)\n"
        "  --format FORMAT  png, jpeg, bmp or tga: the format for standard output\n"
        "                   and --out-dir (a named OUTPUT's extension must agree)\n"
        "  --quality QUALITY\n"
        "                   JPEG quality, "
     << kMinJpegQuality << " to " << kMaxJpegQuality << " (default " << kDefaultJpegQuality
     << ")\n"
        "  --png-level LEVEL\n"
        "                   PNG compression, "
     << kMinPngLevel << " (none, fastest) to " << kMaxPngLevel << " (smallest, slowest);\n"
        "                   default "
     << kDefaultPngLevel << "\n"
        "  --time           print how long reading, each adjustment and writing took\n"
        "                   (on standard error when the picture goes to standard\n"
        "                   output)\n"
        "  --progress       show progress on standard error even when it is not a\n"
        "                   terminal (a line per step); on a terminal it is shown\n"
        "                   anyway once the work takes a second\n"
        "  --no-progress    never show progress\n"
        "  --verbose        report out-of-range values, the libraries, the buffer's\n"
        "                   layout and, with --pad, which adjustments changed the\n"
        "                   row padding\n"
        "  --pad BYTES      add BYTES (0 to "
     << kMaxPad
     << ", default 0) after each row of the\n"
        "                   buffer handed to the libraries, so the row stride is\n"
        "                   padded\n"
        "  --crop X,Y,WIDTH,HEIGHT\n"
        "                   adjust and write only this rectangle of the input\n"
        "                   (integers; X, Y from the top left corner; it must lie\n"
        "                   within the image; default: the whole image)\n"
        "  --lib-dir DIR    load the libraries from DIR (default: the directory\n"
        "                   pxadjust is in; for an installed bin/pxadjust on\n"
        "                   Linux, the lib/ beside bin/ if they are there); on\n"
        "                   Linux each by its runtime name (libpxtone.so.1),\n"
        "                   else libpxtone.so\n"
        "  -h, --help       show this help and exit\n"
        "  --version        show the version and exit\n"
        "  --               end of options; later arguments are file names\n"
        "\n"
        "Limits:\n"
     << Wrap("An input file must hold every pixel its header claims, or it is refused "
             "as damaged (exit status 3) before it is decoded: a PNG's filtered rows "
             "may be at most " + std::to_string(kMaxInflateRatio) +
             " times its compressed image data, a JPEG's scans need a bit for every "
             "8 x 8 block and every table they use, a BMP's pixels must index its "
             "palette.", 2, 2)
     << Wrap("The picture read has at most " + std::to_string(kMaxReadSide) +
             " rows and columns; the buffer (rows of 4 x WIDTH + BYTES of --pad) "
             "stays below 2 GiB; the picture written (with --compare 2 x WIDTH + " +
             std::to_string(kCompareGap) + " wide) has rows of at most " +
             std::to_string(kMaxPngRowPixels) + " pixels and (4 x WIDTH + 1) x HEIGHT "
             "below 1.25 GiB, about 335 million pixels; a JPEG or TGA has sides of at "
             "most 65535 pixels, a BMP stays below 2 GiB (exit status 4 beyond).", 2, 2)
     << "\n"
        "Exit status:\n"
        "  "
     << kExitOk << "  success\n  " << kExitAdjustFailed << "  an adjustment reported a failure\n  "
     << kExitUsage << "  unknown option, missing or malformed value\n  " << kExitBadInput
     << "  input file unreadable, damaged or not a PNG, JPEG, BMP or TGA image\n  " << kExitTooLarge
     << "  image too large to lay out or to write, or out of memory\n  " << kExitLibrary
     << "  a library or one of its exports not found\n  " << kExitWrite
     << "  output file could not be written\n  " << kExitOutputFormat
     << "  the output's name names no format pxadjust writes\n"
        "\n"
        "Examples:\n"
        "  pxadjust photo.jpg out.png --usm 2,150,10 --hsv 30,0.1,0 --tone 10,20\n"
        "  pxadjust --out-dir done --format jpeg --quality 85 --tone 10 *.png\n"
        "  pxadjust - - --vivid 30 < in.png > out.png\n";
  return os.str();
}

}  // namespace pxadjust
