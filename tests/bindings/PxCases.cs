// The fixed cases of px_cases.c through the C# declarations
// (bindings/csharp/Px.cs), printed the same way; each case is also run
// through the IntPtr overloads on a pinned copy, which must give the same
// bytes (exit status 1 otherwise).
using System;
using System.Runtime.InteropServices;
using System.Text;
using Px;

static class PxCases
{
    const int width = 5, height = 3, stride = 24;

    static byte[] Pattern()
    {
        var image = new byte[height * stride];
        for (int i = 0; i < image.Length; ++i) image[i] = (byte)((i * 37 + 11) % 256);
        return image;
    }

    static string Hex(byte[] bytes)
    {
        var text = new StringBuilder();
        foreach (byte b in bytes) text.Append(b.ToString("x2"));
        return text.ToString();
    }

    static int HueCase(byte[] pixels)
    {
        // readme-begin csharp
        // using Px;  pixels: a byte[] of height rows of stride bytes, B G R A
        int result = PxHue.f_HSVAdjust(pixels, width, height, stride, 120.0f, 0.25f, -0.125f);
        // readme-end
        return result;
    }

    delegate int ArrayCall(byte[] image);
    delegate int PointerCall(IntPtr image);

    static int Main()
    {
        var cases = new[] {
            Tuple.Create("tone", (ArrayCall)(p => PxTone.f_BrightContrast(p, width, height, stride, 10, 25)),
                         (PointerCall)(p => PxTone.f_BrightContrast(p, width, height, stride, 10, 25))),
            Tuple.Create("vivid", (ArrayCall)(p => PxVivid.f_Saturation(p, width, height, stride, 70)),
                         (PointerCall)(p => PxVivid.f_Saturation(p, width, height, stride, 70))),
            Tuple.Create("hue", (ArrayCall)HueCase,
                         (PointerCall)(p => PxHue.f_HSVAdjust(p, width, height, stride, 120.0f, 0.25f, -0.125f))),
            Tuple.Create("blur", (ArrayCall)(p => PxFocus.f_FastGaussFilter(p, width, height, stride, 1.5f)),
                         (PointerCall)(p => PxFocus.f_FastGaussFilter(p, width, height, stride, 1.5f))),
            Tuple.Create("usm", (ArrayCall)(p => PxFocus.f_USM(p, width, height, stride, 2, 150, 10)),
                         (PointerCall)(p => PxFocus.f_USM(p, width, height, stride, 2, 150, 10))),
        };
        var output = new StringBuilder();
        output.Append("pattern ").Append(Hex(Pattern())).Append('\n');
        int status = 0;
        foreach (var c in cases)
        {
            byte[] image = Pattern();
            int result = c.Item2(image);
            output.Append(c.Item1).Append(' ').Append(result).Append(' ').Append(Hex(image)).Append('\n');

            byte[] pinned = Pattern();
            GCHandle handle = GCHandle.Alloc(pinned, GCHandleType.Pinned);
            int pointer_result = c.Item3(handle.AddrOfPinnedObject());
            handle.Free();
            if (pointer_result != result || Hex(pinned) != Hex(image))
            {
                Console.Error.WriteLine(c.Item1 + ": the IntPtr overload gives another result");
                status = 1;
            }
        }
        Console.Out.Write(output.ToString());
        return status;
    }
}
