/*
 * pxtone: brightness and contrast of a BGRA pixel buffer, in place.
 *
 * The buffer belongs to the caller. Each pixel is 4 bytes, B G R A; row y
 * starts at image + y * stride (stride may be larger than width * 4, smaller,
 * or negative: rows are simply visited at that address in turn). Only bytes
 * 0..2 of the first `width` pixels of the first `height` rows are written,
 * and only their values count. Byte 3 (alpha) is never written, not even
 * with the value it has; the fast paths may read it along with the colour
 * bytes around it, but never past a row's last pixel: nothing after byte 2
 * of a row's last pixel is read or written. The library keeps no state and
 * allocates no memory.
 *
 * Stack: a call takes at most 8 KiB of the caller's stack (measured: under
 * 1 KiB in every build, with the table of every instruction set).
 * Every frame larger than a page touches each page on the way down, so a
 * thread whose stack is too small meets its guard page, never other memory.
 *
 * Windows: pxtone.dll exports the plain, undecorated name below with the
 * cdecl calling convention (the 64-bit DLLs: the x64 calling convention);
 * hosts may link pxtone.lib (Microsoft-style linkers) or libpxtone.dll.a
 * (mingw), or call
 * GetProcAddress(LoadLibraryA("pxtone.dll"), "f_BrightContrast").
 * Linux: libpxtone.so.1, dlsym(handle, "f_BrightContrast").
 */
#ifndef PXTONE_H
#define PXTONE_H

#include <stdint.h>

#include "pxtone_version.h" /* PXTONE_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

/* PXTONE_STATIC: the static library (built with BUILD_SHARED_LIBS OFF; its
   CMake target and pkg-config file define it for their users). */
#if defined(_WIN32)
#  define PXTONE_CALL __cdecl
#  if defined(PXTONE_STATIC)
#    define PXTONE_API
#  elif defined(PXTONE_BUILD)
#    define PXTONE_API __declspec(dllexport)
#  else
#    define PXTONE_API __declspec(dllimport)
#  endif
#else
#  define PXTONE_CALL
#  if defined(PXTONE_BUILD) && !defined(PXTONE_STATIC)
#    define PXTONE_API __attribute__((visibility("default")))
#  else
#    define PXTONE_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * f_BrightContrast: changes brightness and contrast around the image's own
 * mean luminance.
 *
 *   brightness  -100..100 (clamped): offset added to every channel level.
 *   contrast    -100..100 (clamped): 0 changes nothing; negative draws the
 *               levels towards the mean luminance (-100 makes every channel
 *               one level), positive pushes them away (100 leaves 0 and 255
 *               only, a threshold at the mean).
 *
 * The mean luminance is (299 R + 587 G + 114 B) / 1000 per pixel, truncated,
 * averaged over all width * height pixels with integer division. It is exact
 * for every image size: the sum is kept in 64 bits and the pixel count is a
 * 64-bit product.
 *
 * A call with no pixels (width or height 0 or less) reads and writes nothing
 * and returns 0. The result is always 0.
 *
 * The call computes in IEEE single precision with round-to-nearest and masked
 * exceptions whatever floating-point state the host has set; the host's
 * control and status words are restored before it returns.
 */
PXTONE_API int32_t PXTONE_CALL f_BrightContrast(uint8_t *image, int32_t width, int32_t height,
                                                int32_t stride, int32_t brightness,
                                                int32_t contrast);

/* Pointer type for hosts that look the export up at run time. */
typedef int32_t(PXTONE_CALL *f_BrightContrast_fn)(uint8_t *image, int32_t width,
                                                  int32_t height, int32_t stride,
                                                  int32_t brightness, int32_t contrast);

#ifdef __cplusplus
}
#endif

#endif /* PXTONE_H */
