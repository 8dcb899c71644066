// Run-time loading of the px libraries, as a host without import libraries
// does it: each library by its file name from one directory, each export by
// its plain name. Only the libraries an adjustment needs are loaded.
#ifndef PXADJUST_LIBRARIES_H
#define PXADJUST_LIBRARIES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "options.h"

#if defined(_WIN32)
#define PXADJUST_CDECL __cdecl
#else
#define PXADJUST_CDECL
#endif

namespace pxadjust {

// The exports' signatures: cdecl, 32-bit results, arguments by value.
extern "C" {
typedef int32_t(PXADJUST_CDECL *UsmFn)(uint8_t *image, int32_t width, int32_t height,
                                       int32_t stride, int32_t radius, int32_t amount,
                                       int32_t threshold);
typedef int32_t(PXADJUST_CDECL *GaussFn)(uint8_t *image, int32_t width, int32_t height,
                                         int32_t stride, float sigma);
typedef int32_t(PXADJUST_CDECL *HsvFn)(uint8_t *image, int32_t width, int32_t height,
                                       int32_t stride, float hue, float saturation, float value);
typedef int32_t(PXADJUST_CDECL *ToneFn)(uint8_t *image, int32_t width, int32_t height,
                                        int32_t stride, int32_t brightness, int32_t contrast);
typedef int32_t(PXADJUST_CDECL *VividFn)(uint8_t *image, int32_t width, int32_t height,
                                         int32_t stride, int32_t amount);
}

// The file names a library is looked for under, in order: "pxtone" ->
// "pxtone.dll" on Windows; elsewhere its runtime name, the SONAME
// ("libpxtone.so.1", the number the libraries are built with), then the
// development link "libpxtone.so".
std::vector<std::string> LibraryFileNames(const std::string &library);

// The directory the running program was started from, or "" if unknown.
std::string ProgramDirectory();

// Where the libraries are looked for without --lib-dir: the program's own
// directory; on Linux, when none of them is there and the program sits in a
// bin/ directory, the lib/ beside it (the layout of an installed tree).
std::string DefaultLibraryDirectory();

class Libraries {
 public:
  explicit Libraries(std::string directory) : directory_(std::move(directory)) {}
  ~Libraries();
  Libraries(const Libraries &) = delete;
  Libraries &operator=(const Libraries &) = delete;

  // Loads the library of `kind` (once) and finds its export. Returns nullptr
  // and sets `error` to a one-line message naming the library on failure.
  void *Find(AdjustmentKind kind, std::string *error);

  // Full path of the library's file in the directory: the one loaded, else
  // the first of its names that is there, else the first name.
  std::string PathOf(const std::string &library) const;

 private:
  std::string PathIn(const std::string &file_name) const;

  std::string directory_;
  std::map<std::string, void *> handles_;
  std::map<std::string, std::string> loaded_from_;
};

// Calls the export for `adj` on the buffer and returns its result.
int32_t Apply(void *export_address, const Adjustment &adj, uint8_t *image, int32_t width,
              int32_t height, int32_t stride);

}  // namespace pxadjust

#endif
