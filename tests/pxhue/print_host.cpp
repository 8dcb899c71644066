// A host that calls f_HSVAdjust once and reports on its standard output:
//
//   pxhue_print_host null|buffer <width>
//
// calls the export with a null image or a buffer of two pixels, height 1,
// the given width and shifts (120, 0, 0). Right after the call it writes "#"
// straight to the standard output handle, past every C runtime buffer, then
// flushes its own C stdout and exits with the low byte of the result. What
// the library printed and delivered before returning therefore comes before
// the "#"; anything it left in a buffer comes after it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pxhue.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void WriteMark() {
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "#", 1, &written, nullptr);
#else
  const ssize_t written = write(1, "#", 1);
  (void)written;
#endif
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 100;
  uint8_t pixels[8] = {0, 0, 255, 7, 35, 127, 219, 7};
  uint8_t *image = nullptr;
  if (strcmp(argv[1], "buffer") == 0) {
    image = pixels;
  } else if (strcmp(argv[1], "null") != 0) {
    return 101;
  }
  const int32_t width = static_cast<int32_t>(strtol(argv[2], nullptr, 10));
  const int32_t result = f_HSVAdjust(image, width, 1, 8, 120.0f, 0.0f, 0.0f);
  WriteMark();
  fflush(stdout);
  return static_cast<int>(static_cast<uint32_t>(result) & 0xFFu);
}
