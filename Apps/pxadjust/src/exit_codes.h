// Exit status of pxadjust, one per kind of failure (listed by --help).
#ifndef PXADJUST_EXIT_CODES_H
#define PXADJUST_EXIT_CODES_H

namespace pxadjust {

enum ExitCode : int {
  kExitOk = 0,
  kExitAdjustFailed = 1,  // an export returned a non-zero result
  kExitUsage = 2,         // unknown option, missing or malformed value
  kExitBadInput = 3,      // input file unreadable or not a PNG/JPEG/BMP/TGA image
  kExitTooLarge = 4,      // image too large to lay out or to write, or out of memory
  kExitLibrary = 5,       // a library or one of its exports not found
  kExitWrite = 6,         // output could not be written
  kExitOutputFormat = 7,  // the output's name names no format pxadjust writes
};

}  // namespace pxadjust

#endif
