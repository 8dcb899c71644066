/*
 * px_dlopen_host: the README's run-time loading on Linux, pxtone found by
 * dlopen alone (no link to px). Prints the "tone" case of px_cases on the
 * same pattern, "tone <result> <hex>", and exits 1 if the library or its
 * export is not found. Run with only the SONAMEs, or only the development
 * links, on LD_LIBRARY_PATH.
 */
#include <stdio.h>

// readme-begin dlopen
#include <dlfcn.h>
#include "pxtone.h"

#define PX_STR(x) #x
#define PX_SONAME(name, major) "lib" name ".so." PX_STR(major)

/* The SONAME, libpxtone.so.1 (what a runtime-only install has), else the
   development link libpxtone.so. */
static f_BrightContrast_fn LoadBrightContrast(void) {
  f_BrightContrast_fn adjust = NULL;
  void *lib = dlopen(PX_SONAME("pxtone", PXTONE_VERSION_MAJOR), RTLD_NOW);
  if (!lib) lib = dlopen("libpxtone.so", RTLD_NOW);
  if (lib) *(void **)&adjust = dlsym(lib, "f_BrightContrast"); /* POSIX's form */
  return adjust;
}
// readme-end

#define WIDTH 5
#define HEIGHT 3
#define STRIDE 24
#define SIZE (HEIGHT * STRIDE)

int main(void) {
  uint8_t pixels[SIZE];
  int i;
  f_BrightContrast_fn adjust = LoadBrightContrast();
  if (!adjust) {
    fprintf(stderr, "px_dlopen_host: pxtone not loaded: %s\n", dlerror());
    return 1;
  }
  for (i = 0; i < SIZE; ++i) pixels[i] = (uint8_t)((i * 37 + 11) % 256);
  printf("tone %d ", (int)adjust(pixels, WIDTH, HEIGHT, STRIDE, 10, 25));
  for (i = 0; i < SIZE; ++i) printf("%02x", pixels[i]);
  printf("\n");
  return 0;
}
