/*
 * pxfocus: Gaussian blur and unsharp-mask sharpening of a BGRA pixel buffer,
 * in place.
 *
 * The buffer belongs to the caller. Each pixel is 4 bytes, B G R A; row y
 * starts at image + y * stride and pixel x at 4 * x within it. Both exports
 * work on a block of height * stride bytes starting at image, so the caller
 * provides that many readable and writable bytes, the last row's bytes past
 * its last pixel included. Blue, green and red are independent channels.
 *
 * Layouts that do not describe such a block are refused: a negative height,
 * a negative stride, a stride below 4 * width (rows that overlap), or a
 * height * stride that does not fit this platform's size_t. A refused call
 * returns 0 and leaves the buffer exactly as it was. A negative width is
 * treated as a width of 0.
 *
 * Each call takes its working memory from the heap and releases all of it
 * before it returns. If a block cannot be obtained, the call returns 0 and
 * the buffer is left exactly as it was. Nothing is kept between calls; calls
 * on distinct buffers may run on any threads at the same time.
 *
 * Stack: a call takes at most this much of the caller's stack, whatever its
 * arguments, with the table of every instruction set (measured in brackets):
 *   f_FastGaussFilter  16 KiB in the 32-bit DLL (9), 24 KiB in the 64-bit
 *                      DLL and on Linux x86-64 (12);
 *   f_USM              20 KiB in the 32-bit DLL (12), 32 KiB in the 64-bit
 *                      DLL and on Linux x86-64 (20).
 * Every frame larger than a page touches each page on the way down, so a
 * thread whose stack is too small meets its guard page, never other memory.
 *
 * Windows: pxfocus.dll exports the plain, undecorated names below with the
 * cdecl calling convention (the 64-bit DLLs: the x64 calling convention);
 * hosts may link pxfocus.lib (Microsoft-style linkers) or libpxfocus.dll.a
 * (mingw), or call
 * GetProcAddress(LoadLibraryA("pxfocus.dll"), "f_USM").
 * Linux: libpxfocus.so.1, dlsym(handle, "f_USM").
 */
#ifndef PXFOCUS_H
#define PXFOCUS_H

#include <stdint.h>

#include "pxfocus_version.h" /* PXFOCUS_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

/* PXFOCUS_STATIC: the static library (built with BUILD_SHARED_LIBS OFF; its
   CMake target and pkg-config file define it for their users). */
#if defined(_WIN32)
#  define PXFOCUS_CALL __cdecl
#  if defined(PXFOCUS_STATIC)
#    define PXFOCUS_API
#  elif defined(PXFOCUS_BUILD)
#    define PXFOCUS_API __declspec(dllexport)
#  else
#    define PXFOCUS_API __declspec(dllimport)
#  endif
#else
#  define PXFOCUS_CALL
#  if defined(PXFOCUS_BUILD) && !defined(PXFOCUS_STATIC)
#    define PXFOCUS_API __attribute__((visibility("default")))
#  else
#    define PXFOCUS_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * f_FastGaussFilter: blurs the buffer with a separable Gaussian kernel of
 * 8-bit weights (128 stands for 1), one horizontal pass, then one vertical.
 *
 *   sigma  standard deviation in pixels; truncated toward zero it is also
 *          the kernel radius r, so the kernel has 2r + 1 taps. Any sigma
 *          with 0 < |sigma| < 1 (however small) gives the single weight 128
 *          and leaves every colour unchanged.
 *
 * Weight k (-r..r) is 128 * exp(-k*k / (2*sigma*sigma)) truncated, the
 * quotient computed in single precision and the exponential and product in
 * double; each output channel is the weighted sum of its taps divided by the
 * sum of the weights, truncated. Taps past the low edge of a row or column
 * mirror without repeating the edge pixel (-1 reads 1); taps past the high
 * edge wrap to the other end (n reads 0), even when the kernel is wider than
 * the image.
 *
 * The whole height * stride block is rewritten: after every call with a
 * sigma other than 0, byte 3 of every pixel and every byte past each row's
 * last pixel hold 255 (with width 0, every byte of the block).
 *
 * sigma 0 or -0 returns at once without reading or writing anything. So does
 * a sigma that gives no kernel: -1 or less, a NaN, or 2^31 or more (no 32-bit
 * radius). Radii too wide for 32-bit sums are summed in 64 bits, so every
 * other sigma is exact. The kernel is never stored tap by tap: wide kernels
 * are added as the nested boxes of their at most 129 distinct weights, so
 * the time per pixel stops growing with sigma, and the working memory is a
 * few rows of the image (about 3r + 1 of them, or one height * stride block
 * for an image no taller than that) whatever the sigma. The result is
 * always 0.
 *
 * The kernel is computed in IEEE round-to-nearest with exceptions masked and
 * denormals kept, whatever floating-point state the host has set; the host's
 * control and status words are restored before the call returns.
 */
PXFOCUS_API int32_t PXFOCUS_CALL f_FastGaussFilter(uint8_t *image, int32_t width,
                                                   int32_t height, int32_t stride, float sigma);

/*
 * f_USM: sharpens by unsharp masking. Only bytes 0..2 of the width * height
 * pixels are written; byte 3 and the bytes past each row's last pixel keep
 * their values.
 *
 *   radius     0 returns at once; then clamped to 0..100 (a negative radius
 *              leaves the buffer as it was). The blur's sigma.
 *   amount     strength in percent, clamped to 0..500; q = amount * 128 / 100.
 *   threshold  clamped to 0..255: a channel is sharpened where it differs
 *              from its blurred value by threshold or more.
 *
 * Per channel, with o the byte, b its blurred value and m the blurred
 * threshold mask (0..128): s = o + (((o - b) * q) >> 7), and the byte becomes
 * ((m * s + o * (128 - m)) >> 7) clamped to 0..255, where >> rounds toward
 * minus infinity. The result is always 0.
 */
PXFOCUS_API int32_t PXFOCUS_CALL f_USM(uint8_t *image, int32_t width, int32_t height,
                                       int32_t stride, int32_t radius, int32_t amount,
                                       int32_t threshold);

/* Pointer types for hosts that look the exports up at run time. */
typedef int32_t(PXFOCUS_CALL *f_FastGaussFilter_fn)(uint8_t *image, int32_t width,
                                                    int32_t height, int32_t stride,
                                                    float sigma);
typedef int32_t(PXFOCUS_CALL *f_USM_fn)(uint8_t *image, int32_t width, int32_t height,
                                        int32_t stride, int32_t radius, int32_t amount,
                                        int32_t threshold);

#ifdef __cplusplus
}
#endif

#endif /* PXFOCUS_H */
