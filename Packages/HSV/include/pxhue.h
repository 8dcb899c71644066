/*
 * pxhue: hue, saturation and value of a BGRA pixel buffer, in place.
 *
 * The buffer belongs to the caller. Each pixel is 4 bytes, B G R A; row y
 * starts at image + y * stride (stride may be larger than width * 4, smaller,
 * or negative: rows are simply visited at that address in turn). Bytes 0..2
 * of the first `width` pixels of the first `height` rows are read and
 * written. Byte 3 (alpha) is never written, and its value never changes the
 * result: the call may read byte 3 of a pixel that another pixel of the same
 * row follows, but nothing past byte 2 of a row's last pixel, and the bytes
 * past each row's last pixel are never touched. So byte 3 of a row's last
 * pixel may lie on a page the host cannot access or has made read-only, and
 * a value another thread writes to byte 3 during the call is kept. The
 * library keeps no state and allocates no memory.
 *
 * Stack: a call takes at most 16 KiB of the caller's stack, the formatted
 * output of the null-image message included (measured: under 5 KiB in every
 * build, with the table of every instruction set; the message's share
 * depends on the C runtime).
 * Every frame larger than a page touches each page on the way down, so a
 * thread whose stack is too small meets its guard page, never other memory.
 *
 * Windows: pxhue.dll exports the plain, undecorated name below with the
 * cdecl calling convention (the 64-bit DLLs: the x64 calling convention);
 * hosts may link pxhue.lib (Microsoft-style linkers) or libpxhue.dll.a
 * (mingw), or call
 * GetProcAddress(LoadLibraryA("pxhue.dll"), "f_HSVAdjust").
 * Linux: libpxhue.so.1, dlsym(handle, "f_HSVAdjust").
 */
#ifndef PXHUE_H
#define PXHUE_H

#include <stdint.h>

#include "pxhue_version.h" /* PXHUE_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

/* PXHUE_STATIC: the static library (built with BUILD_SHARED_LIBS OFF; its
   CMake target and pkg-config file define it for their users). */
#if defined(_WIN32)
#  define PXHUE_CALL __cdecl
#  if defined(PXHUE_STATIC)
#    define PXHUE_API
#  elif defined(PXHUE_BUILD)
#    define PXHUE_API __declspec(dllexport)
#  else
#    define PXHUE_API __declspec(dllimport)
#  endif
#else
#  define PXHUE_CALL
#  if defined(PXHUE_BUILD) && !defined(PXHUE_STATIC)
#    define PXHUE_API __attribute__((visibility("default")))
#  else
#    define PXHUE_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * f_HSVAdjust: shifts the hue, saturation and value of every pixel. Each
 * pixel is converted to HSV (hue 0 <= h < 360 degrees, s and v 0..1), the
 * shifts are added, and it is converted back; channel levels are truncated,
 * not rounded.
 *
 *   hue         degrees added to the hue, not limited. A sum above 360 is
 *               brought down by 360 once and a negative sum up by 360 once,
 *               so shifts from -360 to 360 rotate every hue modulo 360. A
 *               pixel whose hue sum still lies outside 0..360 after that
 *               comes out black (0, 0, 0), except sums between -420 and
 *               -360, which act as a hue in sector 0 with a negative
 *               fraction. A NaN hue makes every pixel black.
 *   saturation  added to the saturation; the sum is limited to 0..1
 *               (-1 makes every pixel grey, 1 gives it full saturation).
 *   value       added to the value; the sum is limited to 0..1 (-1 makes
 *               every pixel black).
 *   A NaN saturation or value acts as a sum of 1 for that component.
 *
 * With all three shifts 0 every grey and the largest channel of every pixel
 * stay as they are; each of the two other channels stays or becomes one
 * lower.
 *
 * Result: 0, also when width or height is 0 or less (nothing is read or
 * written then). A null image gives -1 and is the only case that prints:
 * the text "input image is null!", without a line break, is written to the
 * C runtime's standard output (on Windows that of msvcrt.dll) and the stream
 * is flushed before the call returns, so the bytes reach the process's
 * standard output handle even when the host uses another C runtime whose
 * buffers never flush msvcrt's. Any output of the host's own that it still
 * holds in its buffers comes after them.
 *
 * The call computes in IEEE arithmetic with round-to-nearest and masked
 * exceptions whatever floating-point state the host has set; the host's
 * control and status words are restored before it returns.
 */
PXHUE_API int32_t PXHUE_CALL f_HSVAdjust(uint8_t *image, int32_t width, int32_t height,
                                         int32_t stride, float hue, float saturation,
                                         float value);

/* Pointer type for hosts that look the export up at run time. */
typedef int32_t(PXHUE_CALL *f_HSVAdjust_fn)(uint8_t *image, int32_t width, int32_t height,
                                            int32_t stride, float hue, float saturation,
                                            float value);

#ifdef __cplusplus
}
#endif

#endif /* PXHUE_H */
