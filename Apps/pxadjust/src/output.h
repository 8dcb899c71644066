// Writing the picture: the format from the output's name, the encoders, and
// the way to the file (a temporary file renamed once complete) or to
// standard output.
#ifndef PXADJUST_OUTPUT_H
#define PXADJUST_OUTPUT_H

#include <string>

#include "image.h"
#include "png_writer.h"

namespace pxadjust {

// "PNG", "JPEG", "BMP", "TGA".
const char *FormatName(OutputFormat format);

// The extension a file of the format is named with: ".png", ".jpg", ".bmp",
// ".tga".
const char *FormatExtension(OutputFormat format);

// "png", "jpeg" or "jpg", "bmp", "tga", in any case.
bool ParseFormatName(const std::string &name, OutputFormat *format);

// The format a file name's extension names: .png, .jpg, .jpeg, .bmp, .tga,
// in any case. False for any other name.
bool FormatFromFileName(const std::string &path, OutputFormat *format);

constexpr int kMinJpegQuality = 1;
constexpr int kMaxJpegQuality = 100;
constexpr int kDefaultJpegQuality = 90;

struct WriteSettings {
  OutputFormat format = OutputFormat::kPng;
  int jpeg_quality = kDefaultJpegQuality;
  int png_level = kDefaultPngLevel;
};

// Encodes the picture and writes it to `path`: "-" is standard output,
// written as it is encoded; any other name gets a temporary file beside it,
// renamed to `path` once complete (on failure nothing is left behind).
// `progress` hears the rows encoded so far, where the encoder tells.
bool WriteImageFile(const std::string &path, const Picture &picture,
                    const WriteSettings &settings, const RowProgress &progress,
                    Failure *failure);

}  // namespace pxadjust

#endif
