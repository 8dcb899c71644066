// The byte[] overloads of the C# declarations (bindings/csharp/Px.cs) refuse
// a layout that reaches outside the array: an ArgumentException, and the
// array is left as it was. Layouts that fit exactly are taken. Each layout
// is tried with every export. Prints one line per failure and exits 1 if
// there is any.
using System;
using Px;

static class PxRefusals
{
    delegate int Call(byte[] image, int width, int height, int stride);

    struct Export
    {
        public string Name;
        public bool WholeBlock;  // the pxfocus exports: the whole height * stride block
        public Call Run;
    }

    struct Layout
    {
        public string Name;
        public int Size, Width, Height, Stride;
        public bool PerPixel, WholeBlock;  // taken by the per-pixel exports, by the pxfocus ones
    }

    static readonly Export[] exports = {
        new Export { Name = "f_BrightContrast", Run = (p, w, h, s) => PxTone.f_BrightContrast(p, w, h, s, 10, 25) },
        new Export { Name = "f_Saturation", Run = (p, w, h, s) => PxVivid.f_Saturation(p, w, h, s, -100) },
        new Export { Name = "f_HSVAdjust", Run = (p, w, h, s) => PxHue.f_HSVAdjust(p, w, h, s, 120.0f, 0.25f, -0.125f) },
        new Export { Name = "f_FastGaussFilter", WholeBlock = true,
                     Run = (p, w, h, s) => PxFocus.f_FastGaussFilter(p, w, h, s, 1.5f) },
        new Export { Name = "f_USM", WholeBlock = true, Run = (p, w, h, s) => PxFocus.f_USM(p, w, h, s, 2, 150, 10) },
    };

    // 5 x 3 pixels with a stride of 24 need 2 * 24 + 20 = 68 bytes for their
    // pixels, 72 for the block with the last row's padding.
    static readonly Layout[] layouts = {
        new Layout { Name = "64 bytes as 64 x 64, stride 256", Size = 64, Width = 64, Height = 64, Stride = 256 },
        new Layout { Name = "last pixel one byte short", Size = 67, Width = 5, Height = 3, Stride = 24 },
        new Layout { Name = "pixels fit, last row's padding does not", Size = 68, Width = 5, Height = 3, Stride = 24,
                     PerPixel = true },
        new Layout { Name = "block fits", Size = 72, Width = 5, Height = 3, Stride = 24, PerPixel = true,
                     WholeBlock = true },
        new Layout { Name = "width 0: no pixel, but the pxfocus block", Size = 71, Width = 0, Height = 3,
                     Stride = 24, PerPixel = true },
        new Layout { Name = "negative width: the same", Size = 71, Width = -5, Height = 3, Stride = 24,
                     PerPixel = true },
        new Layout { Name = "width 0, block fits", Size = 72, Width = 0, Height = 3, Stride = 24, PerPixel = true,
                     WholeBlock = true },
        new Layout { Name = "height 0", Size = 0, Width = 5, Height = 0, Stride = 24, PerPixel = true,
                     WholeBlock = true },
        new Layout { Name = "negative stride: rows before the array", Size = 72, Width = 5, Height = 3,
                     Stride = -24 },
        new Layout { Name = "negative stride, one row", Size = 20, Width = 5, Height = 1, Stride = -24,
                     PerPixel = true, WholeBlock = true },
        new Layout { Name = "overlapping rows (stride 4)", Size = 28, Width = 5, Height = 3, Stride = 4,
                     PerPixel = true, WholeBlock = true },
        new Layout { Name = "overlapping rows, one byte short", Size = 27, Width = 5, Height = 3, Stride = 4 },
        new Layout { Name = "width * 4 past int", Size = 64, Width = 1 << 30, Height = 1, Stride = 0 },
        new Layout { Name = "height * stride past int", Size = 64, Width = 1, Height = 1 << 20, Stride = 1 << 12 },
        new Layout { Name = "largest int sizes", Size = 64, Width = int.MaxValue, Height = int.MaxValue,
                     Stride = int.MaxValue },
        new Layout { Name = "most negative stride", Size = 64, Width = 1, Height = 2, Stride = int.MinValue },
    };

    static byte[] Pattern(int size)
    {
        var image = new byte[size];
        for (int i = 0; i < size; ++i) image[i] = (byte)((i * 37 + 11) % 256);
        return image;
    }

    static bool Same(byte[] a, byte[] b)
    {
        if (a.Length != b.Length) return false;
        for (int i = 0; i < a.Length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    static int Main()
    {
        int failures = 0;
        Action<string> fail = text => { Console.Out.WriteLine("FAIL " + text); ++failures; };
        int taken = 0, refused = 0;
        foreach (var export in exports)
        {
            foreach (var layout in layouts)
            {
                bool expectTaken = export.WholeBlock ? layout.WholeBlock : layout.PerPixel;
                string what = export.Name + ", " + layout.Name;
                byte[] image = Pattern(layout.Size);
                try
                {
                    int result = export.Run(image, layout.Width, layout.Height, layout.Stride);
                    if (!expectTaken)
                        fail(what + ": taken (result " + result + "), expected an ArgumentException");
                    else if (result != 0)
                        fail(what + ": result " + result);
                    else
                        ++taken;
                }
                catch (ArgumentException error)
                {
                    if (expectTaken)
                        fail(what + ": refused: " + error.Message);
                    else if (!Same(image, Pattern(layout.Size)))
                        fail(what + ": refused, but the array was changed");
                    else
                        ++refused;
                }
            }
            // A null array: ArgumentNullException, not the library's -1.
            try
            {
                export.Run(null, 5, 3, 24);
                fail(export.Name + ", null array: taken");
            }
            catch (ArgumentNullException)
            {
                ++refused;
            }
        }
        // A call taken at the edge works on the whole array: the block that
        // fits exactly is blurred into its last byte (255 in the padding).
        byte[] block = Pattern(72);
        PxFocus.f_FastGaussFilter(block, 5, 3, 24, 1.5f);
        if (block[71] != 255)
            fail("f_FastGaussFilter on exactly 72 bytes: the last byte is " + block[71] + ", not 255");
        byte[] pixels = Pattern(68);
        PxVivid.f_Saturation(pixels, 5, 3, 24, -100);
        if (Same(pixels, Pattern(68)))
            fail("f_Saturation on exactly 68 bytes changed nothing");

        Console.Out.WriteLine(taken + " calls taken, " + refused + " refused, " + failures + " failures");
        return failures == 0 ? 0 : 1;
    }
}
