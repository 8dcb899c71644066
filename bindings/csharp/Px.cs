// px for C# hosts: P/Invoke declarations of the px libraries' exports.
//
// Each export takes a BGRA buffer (image, width, height, stride) and then
// its settings, and returns 0 when it has done its work. The exports are
// cdecl on every platform; the settings of f_HSVAdjust and f_FastGaussFilter
// are C floats (float here, never double). A byte[] is pinned for the call
// and adjusted in place; an IntPtr may point at any buffer the host holds
// (a Bitmap's locked bits, unmanaged memory). The library names load
// pxtone.dll on Windows and libpxtone.so on Linux (mono, .NET).
using System;
using System.Runtime.InteropServices;

namespace Px
{
    public static class PxTone
    {
        public const string Library = "pxtone";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_BrightContrast(byte[] image, int width, int height, int stride,
                                                  int brightness, int contrast);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_BrightContrast(IntPtr image, int width, int height, int stride,
                                                  int brightness, int contrast);
    }

    public static class PxVivid
    {
        public const string Library = "pxvivid";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_Saturation(byte[] image, int width, int height, int stride,
                                              int amount);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_Saturation(IntPtr image, int width, int height, int stride,
                                              int amount);
    }

    public static class PxHue
    {
        public const string Library = "pxhue";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_HSVAdjust(byte[] image, int width, int height, int stride,
                                             float hue, float saturation, float value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_HSVAdjust(IntPtr image, int width, int height, int stride,
                                             float hue, float saturation, float value);
    }

    public static class PxFocus
    {
        public const string Library = "pxfocus";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_FastGaussFilter(byte[] image, int width, int height, int stride,
                                                   float sigma);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_FastGaussFilter(IntPtr image, int width, int height, int stride,
                                                   float sigma);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_USM(byte[] image, int width, int height, int stride,
                                       int radius, int amount, int threshold);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int f_USM(IntPtr image, int width, int height, int stride,
                                       int radius, int amount, int threshold);
    }
}
