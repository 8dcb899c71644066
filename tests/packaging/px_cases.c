/*
 * px_cases: one call of every export on a small padded buffer, printed as
 * text, the same fixed cases that each host binding's test runs (Python,
 * C#, Pascal). Built against the libraries in the build tree, against an
 * installed tree (CMake package, pkg-config, mingw) and, with
 * PX_CASES_NO_CRT, by a Microsoft-style toolchain with no C runtime at all.
 *
 * Output, one line each: "pattern <hex>" (the buffer before), then
 * "<case> <result> <hex>" after each call on a fresh copy of the pattern.
 * The buffer is 5 x 3 pixels with a stride of 24 bytes (4 bytes of padding
 * per row), 72 bytes; byte i of the pattern is (i * 37 + 11) mod 256.
 */
#include "pxfocus.h"
#include "pxhue.h"
#include "pxtone.h"
#include "pxvivid.h"

#define WIDTH 5
#define HEIGHT 3
#define STRIDE 24
#define SIZE (HEIGHT * STRIDE)

/* The headers being used must be those of this version of the package. */
#if defined(PX_EXPECT_VERSION_MAJOR)
#if PXTONE_VERSION_MAJOR != PX_EXPECT_VERSION_MAJOR || PXVIVID_VERSION_MAJOR != PX_EXPECT_VERSION_MAJOR || \
    PXHUE_VERSION_MAJOR != PX_EXPECT_VERSION_MAJOR || PXFOCUS_VERSION_MAJOR != PX_EXPECT_VERSION_MAJOR
#error "headers of another major version"
#endif
#if PXTONE_VERSION_MINOR != PX_EXPECT_VERSION_MINOR || PXTONE_VERSION_PATCH != PX_EXPECT_VERSION_PATCH
#error "headers of another version"
#endif
#endif

static char text[4096];
static int length;

static void Put(const char *s) {
  while (*s != '\0' && length < (int)sizeof text) text[length++] = *s++;
}

static void PutInt(int32_t v) {
  char digits[12];
  int n = 0;
  uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  if (v < 0) Put("-");
  do {
    digits[n++] = (char)('0' + u % 10u);
    u /= 10u;
  } while (u != 0u);
  while (n > 0) {
    char one[2] = {digits[--n], '\0'};
    Put(one);
  }
}

static void PutHex(const uint8_t *bytes) {
  static const char kHex[] = "0123456789abcdef";
  int i;
  for (i = 0; i < SIZE; ++i) {
    char two[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15], '\0'};
    Put(two);
  }
  Put("\n");
}

static uint8_t image[SIZE];

static void Fill(void) {
  int i;
  for (i = 0; i < SIZE; ++i) image[i] = (uint8_t)((i * 37 + 11) % 256);
}

static void Report(const char *name, int32_t result) {
  Put(name);
  Put(" ");
  PutInt(result);
  Put(" ");
  PutHex(image);
  Fill();
}

static void RunCases(void) {
  Fill();
  Put("pattern ");
  PutHex(image);
  Report("tone", f_BrightContrast(image, WIDTH, HEIGHT, STRIDE, 10, 25));
  Report("vivid", f_Saturation(image, WIDTH, HEIGHT, STRIDE, 70));
  Report("hue", f_HSVAdjust(image, WIDTH, HEIGHT, STRIDE, 120.0f, 0.25f, -0.125f));
  Report("blur", f_FastGaussFilter(image, WIDTH, HEIGHT, STRIDE, 1.5f));
  Report("usm", f_USM(image, WIDTH, HEIGHT, STRIDE, 2, 150, 10));
}

#if defined(PX_CASES_NO_CRT)
/* No C runtime: the entry point writes through KERNEL32 and exits. */
typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
int _fltused = 0; /* what the Microsoft compilers expect the C runtime to define */

void __cdecl PxCasesEntry(void) {
  unsigned long written = 0;
  RunCases();
  if (!WriteFile(GetStdHandle((unsigned long)-11), text, (unsigned long)length, &written, 0) ||
      written != (unsigned long)length)
    ExitProcess(2);
  ExitProcess(0);
}
#else
#include <stdio.h>

int main(void) {
  RunCases();
  return fwrite(text, 1, (size_t)length, stdout) == (size_t)length && fflush(stdout) == 0 ? 0 : 2;
}
#endif
