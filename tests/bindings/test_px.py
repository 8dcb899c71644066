"""The Python declarations (bindings/python/px.py) against the built libraries.

    PX_LIB_DIR=<library directory> PX_REFERENCE=<px_cases program>
    [PX_VERSION=<project version>] PYTHONPATH=<build>/generated/bindings/python
    python3 test_px.py -v

The fixed cases of px_cases.c, called through the module, must print exactly
what the C program prints; a float setting declared as a double must not.
Without PX_LIB_DIR the module finds the libraries itself (px.Library(), as
installed from the wheel). With PX_VERSION, px.__version__ must be it.
"""

import ctypes
import os
import subprocess
import unittest

import px

try:
    import numpy
except ImportError:  # the numpy cases are reported as skipped
    numpy = None
try:
    import PIL.Image
except ImportError:  # the Pillow cases are reported as skipped
    PIL = None

LIB_DIR = os.environ.get("PX_LIB_DIR")  # None: px.Library() finds them
REFERENCE = os.environ["PX_REFERENCE"]

# The cases of px_cases.c: 5 x 3 pixels, stride 24, byte i = (i * 37 + 11) % 256.
WIDTH, HEIGHT, STRIDE = 5, 3, 24
CASES = [
    ("tone", "f_BrightContrast", (10, 25)),
    ("vivid", "f_Saturation", (70,)),
    ("hue", "f_HSVAdjust", (120.0, 0.25, -0.125)),
    ("blur", "f_FastGaussFilter", (1.5,)),
    ("usm", "f_USM", (2, 150, 10)),
]


def pattern():
    return bytearray((i * 37 + 11) % 256 for i in range(HEIGHT * STRIDE))


def reference_lines():
    out = subprocess.run([REFERENCE], check=True, stdout=subprocess.PIPE).stdout
    return out.decode("ascii").splitlines()


class Cases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = px.Library(LIB_DIR)
        cls.reference = reference_lines()

    def module_lines(self):
        lines = ["pattern " + pattern().hex()]
        for name, export, settings in CASES:
            buf = pattern()
            result = self.lib.adjust(export, buf, *settings, width=WIDTH, height=HEIGHT, stride=STRIDE)
            lines.append("%s %d %s" % (name, result, buf.hex()))
        return lines

    def test_same_output_as_the_c_program(self):
        self.assertEqual(len(self.reference), 1 + len(CASES))
        for line in self.reference[1:]:
            self.assertNotEqual(line.split()[2], pattern().hex(), "a case that changes nothing: " + line)
        self.assertEqual(self.module_lines(), self.reference)

    def test_declarations(self):
        i32, f32 = ctypes.c_int32, ctypes.c_float
        head = [ctypes.POINTER(ctypes.c_uint8), i32, i32, i32]
        expected = {
            "f_BrightContrast": head + [i32, i32],
            "f_Saturation": head + [i32],
            "f_HSVAdjust": head + [f32, f32, f32],
            "f_FastGaussFilter": head + [f32],
            "f_USM": head + [i32, i32, i32],
        }
        for export, argtypes in expected.items():
            function = getattr(self.lib, export)
            self.assertEqual(list(function.argtypes), argtypes, export)
            self.assertIs(function.restype, i32, export)

    def test_floats_declared_as_doubles_give_other_results(self):
        # What a host gets with the natural guess of double for sigma and hue:
        # the comparison above would fail with such declarations.
        for library, export, settings in (("pxfocus", "f_FastGaussFilter", (1.5,)),
                                          ("pxhue", "f_HSVAdjust", (120.0, 0.25, -0.125))):
            wrong = getattr(ctypes.CDLL(self.lib.libraries[library]._name), export)
            wrong.argtypes = [ctypes.POINTER(ctypes.c_uint8), ctypes.c_int32, ctypes.c_int32,
                              ctypes.c_int32] + [ctypes.c_double] * len(settings)
            wrong.restype = ctypes.c_int32
            right, guessed = pattern(), pattern()
            self.lib.adjust(export, right, *settings, width=WIDTH, height=HEIGHT, stride=STRIDE)
            self.assertNotEqual(right, pattern(), export)
            wrong((ctypes.c_uint8 * len(guessed)).from_buffer(guessed), WIDTH, HEIGHT, STRIDE, *settings)
            self.assertNotEqual(guessed, right, export)

    def test_buffer_kinds(self):
        # bytearray, memoryview and ctypes array: the same bytes.
        expected = pattern()
        self.lib.adjust("f_USM", expected, 2, 150, 10, width=WIDTH, height=HEIGHT, stride=STRIDE)
        holder = pattern()
        self.lib.adjust("f_USM", memoryview(holder), 2, 150, 10, width=WIDTH, height=HEIGHT, stride=STRIDE)
        self.assertEqual(holder, expected)
        array = (ctypes.c_uint8 * len(expected)).from_buffer_copy(pattern())
        self.lib.adjust("f_USM", array, 2, 150, 10, width=WIDTH, height=HEIGHT, stride=STRIDE)
        self.assertEqual(bytes(array), bytes(expected))

    def test_refused_buffers(self):
        with self.assertRaises(TypeError):  # read-only
            self.lib.adjust("f_Saturation", bytes(pattern()), 70, width=WIDTH, height=HEIGHT, stride=STRIDE)
        with self.assertRaises(TypeError):  # no layout
            self.lib.adjust("f_Saturation", pattern(), 70)
        short = bytearray(HEIGHT * STRIDE - 5)  # the last row's pixels do not fit
        with self.assertRaises(ValueError):
            self.lib.adjust("f_Saturation", short, 70, width=WIDTH, height=HEIGHT, stride=STRIDE)
        # Row padding of the last row: touched by the pxfocus exports only.
        unpadded_end = bytearray((HEIGHT - 1) * STRIDE + 4 * WIDTH)
        self.assertEqual(self.lib.adjust("f_Saturation", unpadded_end, 70,
                                         width=WIDTH, height=HEIGHT, stride=STRIDE), 0)
        with self.assertRaises(ValueError):
            self.lib.adjust("f_FastGaussFilter", unpadded_end, 1.5, width=WIDTH, height=HEIGHT, stride=STRIDE)
        with self.assertRaises(OverflowError):
            self.lib.adjust("f_Saturation", pattern(), 70, width=WIDTH, height=HEIGHT, stride=1 << 31)
        # With a width of 0 or less f_FastGaussFilter still fills the whole
        # height * stride block with 255: a buffer shorter than that is
        # refused, one that holds it is taken and filled.
        for width in (0, -5):
            short = bytearray(HEIGHT * STRIDE - 1)
            with self.assertRaises(ValueError):
                self.lib.adjust("f_FastGaussFilter", short, 1.5, width=width, height=HEIGHT, stride=STRIDE)
            self.assertEqual(short, bytearray(HEIGHT * STRIDE - 1))
            block = bytearray(HEIGHT * STRIDE)
            self.assertEqual(self.lib.adjust("f_FastGaussFilter", block, 1.5,
                                             width=width, height=HEIGHT, stride=STRIDE), 0)
            self.assertEqual(block, bytearray(b"\xff" * (HEIGHT * STRIDE)))
        # Nothing to touch: an empty buffer is taken.
        self.assertEqual(self.lib.adjust("f_Saturation", bytearray(), 70, width=0, height=HEIGHT,
                                         stride=STRIDE), 0)

    def test_version_and_names(self):
        expected = os.environ.get("PX_VERSION")
        if expected:
            self.assertEqual(px.__version__, expected)
        self.assertEqual(px.VERSION_MAJOR, int(px.__version__.split(".")[0]))
        if os.name != "nt":
            # The SONAME first, then the development link.
            self.assertEqual(px.library_files("pxtone"),
                             ["libpxtone.so.%d" % px.VERSION_MAJOR, "libpxtone.so"])
        with self.assertRaises(OSError):
            px.Library(os.path.join(os.path.dirname(REFERENCE), "no-such-folder"))
        if os.environ.get("PX_BUNDLED"):
            # Installed from the wheel: the module and its libraries in this
            # environment's site packages, found without a folder given.
            import sys
            here = os.path.dirname(os.path.abspath(px.__file__))
            self.assertTrue(here.startswith(os.path.abspath(sys.prefix)), here)
            self.assertEqual(px.Library().directory, here)
            for name in px.EXPORTS:
                self.assertTrue(os.path.isfile(os.path.join(here, px.library_file(name))), name)


@unittest.skipIf(numpy is None, "numpy is not installed")
class NumpyArrays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = px.Library(LIB_DIR)

    def test_readme_example(self):
        lib_dir = LIB_DIR
        # readme-begin python
        import numpy
        import px

        lib = px.Library(lib_dir)  # None: the wheel's; or the folder of libpxhue.so.1 or pxhue.dll
        pixels = numpy.zeros((480, 640, 4), numpy.uint8)  # height, width, B G R A
        pixels[:, :, 2] = 200  # red
        result = lib.adjust("f_HSVAdjust", pixels, 120.0, 0.0, 0.0)  # red turns green
        assert result == 0 and (pixels[0, 0] == (0, 200, 0, 0)).all()
        # readme-end
        self.assertTrue((pixels == pixels[0, 0]).all())

    def test_padded_rows_as_the_byte_buffer(self):
        # A (3, 6, 4) array seen as 5 pixels wide: stride 24, as in the cases.
        for name, export, settings in CASES:
            base = numpy.frombuffer(pattern(), numpy.uint8).reshape(HEIGHT, STRIDE // 4, 4).copy()
            view = base[:, :WIDTH, :]
            self.assertEqual(view.strides, (STRIDE, 4, 1))
            buf = pattern()
            expected = self.lib.adjust(export, buf, *settings, width=WIDTH, height=HEIGHT, stride=STRIDE)
            self.assertEqual(self.lib.adjust(export, view, *settings), expected, name)
            self.assertEqual(base.tobytes(), bytes(buf), name)

    def test_reversed_rows(self):
        # A negative stride: the array upside down, as a bottom-up bitmap.
        for name, export, settings in CASES[:3]:
            image = numpy.frombuffer(pattern(), numpy.uint8)[:HEIGHT * WIDTH * 4].reshape(HEIGHT, WIDTH, 4)
            upside_down = image[::-1].copy()
            self.lib.adjust(export, upside_down, *settings)
            flipped = image.copy()
            view = flipped[::-1]
            self.assertLess(view.strides[0], 0)
            self.lib.adjust(export, view, *settings)
            self.assertNotEqual(flipped.tobytes(), image.tobytes(), name)
            self.assertEqual(view.tobytes(), upside_down.tobytes(), name)

    def test_pictures_as_imaging_libraries_hold_them(self):
        # An RGB or RGBA array, read-only as Pillow's are: an adjusted copy in
        # the same layout, the same colours as the BGRA call in place, the
        # alpha kept and the picture itself unchanged.
        rng = numpy.random.default_rng(7)
        rgba = rng.integers(0, 256, (HEIGHT, WIDTH, 4), dtype=numpy.uint8)
        for name, export, settings in CASES:
            for channels in (3, 4):
                picture = rgba[:, :, :channels].copy()
                picture.flags.writeable = False
                out = self.lib.adjusted(export, picture, *settings)
                self.assertEqual((out.shape, out.dtype), (picture.shape, numpy.uint8), name)
                bgra = numpy.empty((HEIGHT, WIDTH, 4), numpy.uint8)
                bgra[:, :, :3] = picture[:, :, 2::-1]
                bgra[:, :, 3] = picture[:, :, 3] if channels == 4 else 255
                self.assertEqual(self.lib.adjust(export, bgra, *settings), 0)
                self.assertTrue((out[:, :, :3] == bgra[:, :, 2::-1]).all(), (name, channels))
                if channels == 4:
                    self.assertTrue((out[:, :, 3] == picture[:, :, 3]).all(), name)
                self.assertTrue((picture == rgba[:, :, :channels]).all(), name)
                self.assertFalse((out == picture).all(), "%s changed nothing" % name)
        for wrong in (numpy.zeros((3, 5), numpy.uint8), numpy.zeros((3, 5, 2), numpy.uint8),
                      numpy.zeros((3, 5, 3), numpy.float32)):
            with self.assertRaises(ValueError):
                self.lib.adjusted("f_Saturation", wrong, 70)

    @unittest.skipIf(PIL is None, "Pillow is not installed")
    def test_pillow_images(self):
        rng = numpy.random.default_rng(11)
        for mode, channels in (("RGB", 3), ("RGBA", 4)):
            array = rng.integers(0, 256, (HEIGHT, WIDTH, channels), dtype=numpy.uint8)
            image = PIL.Image.fromarray(array)
            out = self.lib.adjusted("f_HSVAdjust", image, 120.0, 0.25, -0.125)
            self.assertIsInstance(out, PIL.Image.Image)
            self.assertEqual((out.mode, out.size), (mode, (WIDTH, HEIGHT)))
            expected = self.lib.adjusted("f_HSVAdjust", array, 120.0, 0.25, -0.125)
            self.assertTrue((numpy.asarray(out) == expected).all(), mode)
            self.assertTrue((numpy.asarray(image) == array).all(), mode)
        with self.assertRaises(ValueError):
            self.lib.adjusted("f_Saturation", PIL.Image.new("L", (WIDTH, HEIGHT)), 70)

    def test_refused_arrays(self):
        with self.assertRaises(TypeError):
            self.lib.adjust("f_Saturation", numpy.zeros((3, 5, 4), numpy.uint16), 70)
        with self.assertRaises(ValueError):
            self.lib.adjust("f_Saturation", numpy.zeros((3, 5, 3), numpy.uint8), 70)
        with self.assertRaises(ValueError):  # columns of a wider image: pixels are not 4 bytes apart
            self.lib.adjust("f_Saturation", numpy.zeros((3, 10, 4), numpy.uint8)[:, ::2], 70)
        read_only = numpy.zeros((3, 5, 4), numpy.uint8)
        read_only.flags.writeable = False
        with self.assertRaises(TypeError):
            self.lib.adjust("f_Saturation", read_only, 70)
        # The right columns of a wider image: a pxfocus export would rewrite
        # the last row's padding, past the end of the array.
        wide = numpy.zeros((3, 6, 4), numpy.uint8)
        with self.assertRaises(ValueError):
            self.lib.adjust("f_FastGaussFilter", wide[:, 1:], 1.5)
        self.assertEqual(self.lib.adjust("f_FastGaussFilter", wide[:, :5], 1.5), 0)


if __name__ == "__main__":
    unittest.main()
