// Run-time loading of the px libraries, as a host without import libraries
// does it: each library by its file name from one directory, each export by
// its plain name. Only the libraries an adjustment needs are loaded.
#ifndef PXADJUST_LIBRARIES_H
#define PXADJUST_LIBRARIES_H

#include <cstdint>
#include <map>
#include <string>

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

// "pxtone" -> "pxtone.dll" on Windows, "libpxtone.so" elsewhere.
std::string LibraryFileName(const std::string &library);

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

  // Full path of a library file in the directory.
  std::string PathOf(const std::string &library) const;

 private:
  std::string directory_;
  std::map<std::string, void *> handles_;
};

// Calls the export for `adj` on the buffer and returns its result.
int32_t Apply(void *export_address, const Adjustment &adj, uint8_t *image, int32_t width,
              int32_t height, int32_t stride);

}  // namespace pxadjust

#endif
