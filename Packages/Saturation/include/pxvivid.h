/*
 * pxvivid: colour saturation of a BGRA pixel buffer in the HSL model, in
 * place, with integer arithmetic.
 *
 * The buffer belongs to the caller. Each pixel is 4 bytes, B G R A; row y
 * starts at image + y * stride (stride may be larger than width * 4, smaller,
 * or negative: rows are simply visited at that address in turn, top row
 * first, so bytes shared by overlapping rows are adjusted once per row). Only
 * bytes 0..2 of the first `width` pixels of the first `height` rows are
 * written, and only their values count. Byte 3 (alpha) is never written, not
 * even with the value it has; the fast paths may read it along with the
 * colour bytes around it, but never past a row's last pixel: nothing after
 * byte 2 of a row's last pixel is read or written. The library keeps no
 * state and allocates no memory.
 *
 * Stack: a call takes at most 8 KiB of the caller's stack (measured: under
 * 2 KiB in every build, with the table of every instruction set).
 * Every frame larger than a page touches each page on the way down, so a
 * thread whose stack is too small meets its guard page, never other memory.
 *
 * Windows: pxvivid.dll exports the plain, undecorated name below with the
 * cdecl calling convention (the 64-bit DLLs: the x64 calling convention);
 * hosts may link pxvivid.lib (Microsoft-style linkers) or libpxvivid.dll.a
 * (mingw), or call
 * GetProcAddress(LoadLibraryA("pxvivid.dll"), "f_Saturation").
 * Linux: libpxvivid.so.1, dlsym(handle, "f_Saturation").
 */
#ifndef PXVIVID_H
#define PXVIVID_H

#include <stdint.h>

#include "pxvivid_version.h" /* PXVIVID_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

/* PXVIVID_STATIC: the static library (built with BUILD_SHARED_LIBS OFF; its
   CMake target and pkg-config file define it for their users). */
#if defined(_WIN32)
#  define PXVIVID_CALL __cdecl
#  if defined(PXVIVID_STATIC)
#    define PXVIVID_API
#  elif defined(PXVIVID_BUILD)
#    define PXVIVID_API __declspec(dllexport)
#  else
#    define PXVIVID_API __declspec(dllimport)
#  endif
#else
#  define PXVIVID_CALL
#  if defined(PXVIVID_BUILD) && !defined(PXVIVID_STATIC)
#    define PXVIVID_API __attribute__((visibility("default")))
#  else
#    define PXVIVID_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * f_Saturation: makes every pixel more saturated (amount > 0) or less
 * saturated (amount < 0) by moving each colour channel away from or towards
 * the pixel's HSL lightness L = (max + min) / 2, rounded down.
 *
 *   amount  -100..100 (clamped), in percent. 0 changes nothing and does not
 *           access the buffer at all. -100 turns every pixel grey at L. 100
 *           saturates as far as the integer factors go; channels are clamped
 *           to 0..255. Pixels with min 0 or max 255 are already fully
 *           saturated and keep their bytes at every positive amount.
 *
 * The per-pixel work is integer arithmetic only: the pixel saturation S on a
 * scale of 0..128, a factor F in units of 1/128 (128 - amount * 128 / 100 or
 * S, whichever is larger, is the divisor d of F = 16384 / d - 128 for a
 * positive amount; F = amount * 128 / 100 for a negative one), and per
 * channel c + floor((c - L) * F / 128). A pixel whose three channels are
 * equal is not written at all; at a positive amount a pixel with min 0 or
 * max 255, which keeps its bytes, may not be written either.
 *
 * Zero divisor: at amount 100 (or more) a pixel whose max - min is 1 and whose
 * min lies in 64..190 has S = 0 and so no finite factor. Such a pixel is
 * given the largest factor that arises anywhere, that of d = 1 (16384 - 128,
 * the factor of its S = 1 neighbours): its channels equal to max become
 * max + 127, clamped to 255, and its channels equal to min keep their value.
 * For example (B, G, R) = (65, 64, 64) becomes (192, 64, 64), next to
 * (64, 63, 63), which becomes (191, 63, 63).
 *
 * A call with no pixels (width or height 0 or less) reads and writes nothing
 * and returns 0. The result is always 0.
 *
 * The amount is scaled once per call in IEEE single precision with round-to-
 * nearest and masked exceptions whatever floating-point state the host has
 * set; the host's control and status words are restored before it returns.
 */
PXVIVID_API int32_t PXVIVID_CALL f_Saturation(uint8_t *image, int32_t width, int32_t height,
                                              int32_t stride, int32_t amount);

/* Pointer type for hosts that look the export up at run time. */
typedef int32_t(PXVIVID_CALL *f_Saturation_fn)(uint8_t *image, int32_t width, int32_t height,
                                               int32_t stride, int32_t amount);

#ifdef __cplusplus
}
#endif

#endif /* PXVIVID_H */
