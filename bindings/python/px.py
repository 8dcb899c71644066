"""px for Python hosts: ctypes declarations of the px libraries' exports.

    import px
    lib = px.Library("/path/to/the/libraries")   # or None: the loader's search
    lib.adjust("f_BrightContrast", pixels, 10, 25)

Every export takes a BGRA buffer (uint8_t *image, int32_t width, int32_t
height, int32_t stride) and then its settings, and returns an int32_t, 0 when
it has done its work. The settings of f_HSVAdjust (hue, saturation, value)
and f_FastGaussFilter (sigma) are C floats: a caller that declares them as
doubles gets 0 back and an unchanged buffer, so they are declared here as
c_float and passed through these declarations only.

Library.adjust() takes a numpy array of shape (height, width, 4) and dtype
uint8 whose rows may be padded or reversed (its strides are (stride, 4, 1)),
or any writable buffer (bytearray, memoryview, ctypes array) with width,
height and stride given; it checks that every byte the export may touch is
inside the buffer.
"""

import ctypes
import os
import sys

VERSION_MAJOR = 1

_IMAGE = ctypes.POINTER(ctypes.c_uint8)
_I32 = ctypes.c_int32
_F32 = ctypes.c_float

# library -> export -> argument types after (image, width, height, stride)
EXPORTS = {
    "pxtone": {"f_BrightContrast": (_I32, _I32)},              # brightness, contrast
    "pxvivid": {"f_Saturation": (_I32,)},                      # amount
    "pxhue": {"f_HSVAdjust": (_F32, _F32, _F32)},              # hue, saturation, value
    "pxfocus": {"f_FastGaussFilter": (_F32,),                  # sigma
                "f_USM": (_I32, _I32, _I32)},                  # radius, amount, threshold
}

# Exports that rewrite the whole height * stride block (row padding too).
_WHOLE_BLOCK = {"f_FastGaussFilter", "f_USM"}

_INT32_MIN, _INT32_MAX = -(1 << 31), (1 << 31) - 1


def library_file(name):
    """The file name a host loads for library `name` on this system."""
    if sys.platform.startswith("win") or sys.platform == "cygwin":
        return name + ".dll"
    return "lib%s.so.%d" % (name, VERSION_MAJOR)


def declare(cdll, export):
    """Typed argtypes and restype for one export of a loaded library."""
    for settings in (e[export] for e in EXPORTS.values() if export in e):
        function = getattr(cdll, export)
        function.argtypes = (_IMAGE, _I32, _I32, _I32) + settings
        function.restype = _I32
        return function
    raise KeyError("px has no export %r" % export)


class Library:
    """The four px libraries, loaded from `directory` (None: the system's
    library search), with every export declared: lib.f_HSVAdjust(...) is the
    plain C function; lib.adjust(export, image, *settings) the checked call."""

    def __init__(self, directory=None):
        self.libraries = {}
        for name, exports in EXPORTS.items():
            path = library_file(name)
            if directory is not None:
                path = os.path.join(os.fspath(directory), path)
            cdll = ctypes.CDLL(path)  # cdecl
            self.libraries[name] = cdll
            for export in exports:
                setattr(self, export, declare(cdll, export))

    def adjust(self, export, image, *settings, width=None, height=None, stride=None):
        """Calls `export` on `image` in place and returns its int result."""
        function = getattr(self, export)
        pointer, width, height, stride, keep = _buffer(image, width, height, stride,
                                                       export in _WHOLE_BLOCK)
        result = function(pointer, width, height, stride, *settings)
        del keep  # the buffer's export is released only after the call
        return result


def _check_int32(name, value):
    if not isinstance(value, int) or not _INT32_MIN <= value <= _INT32_MAX:
        raise OverflowError("%s %r is not a 32-bit signed integer" % (name, value))


def _span(width, height, stride, whole_block):
    """Offsets [low, high) from the first row's start of the bytes an export may touch."""
    if width <= 0 or height <= 0:
        return 0, 0
    if whole_block and stride >= 4 * width:
        return 0, height * stride
    last = (height - 1) * stride
    return min(0, last), max(0, last) + 4 * width


def _buffer(image, width, height, stride, whole_block):
    """(pointer, width, height, stride, object to keep alive) for a numpy
    array or a writable buffer; raises if the export could reach outside."""
    if hasattr(image, "__array_interface__") and hasattr(image, "strides"):
        if image.dtype.itemsize != 1 or image.dtype.kind != "u":
            raise TypeError("image must be a uint8 array, not %s" % image.dtype)
        if image.ndim != 3 or image.shape[2] != 4 or image.strides[1:] != (4, 1):
            raise ValueError("image must be (height, width, 4) with strides (stride, 4, 1)")
        if not image.flags.writeable:
            raise TypeError("image is read-only")
        height, width = image.shape[0], image.shape[1]
        stride = image.strides[0] if height > 1 else 4 * width
        address = image.__array_interface__["data"][0]
        # The memory the array was made from: the outermost array's bounds.
        outer = image
        while getattr(outer, "base", None) is not None and hasattr(outer.base, "__array_interface__"):
            outer = outer.base
        low_bound, high_bound = _array_bounds(outer)
        keep = image
    else:
        if width is None or height is None or stride is None:
            raise TypeError("width, height and stride are needed with a plain buffer")
        view = memoryview(image).cast("B")
        if view.readonly:
            raise TypeError("image is read-only")
        array = (ctypes.c_uint8 * view.nbytes).from_buffer(view)
        address = ctypes.addressof(array)
        low_bound, high_bound = address, address + view.nbytes
        keep = (view, array)
    for name, value in (("width", width), ("height", height), ("stride", stride)):
        _check_int32(name, value)
    low, high = _span(width, height, stride, whole_block)
    if low < high and (address + low < low_bound or address + high > high_bound):
        raise ValueError("a %d x %d image with stride %d reaches outside the buffer"
                         % (width, height, stride))
    return ctypes.cast(address, _IMAGE), width, height, stride, keep


def _array_bounds(array):
    """[low, high) addresses of the bytes of a numpy array (any strides)."""
    address = array.__array_interface__["data"][0]
    low = high = address
    for extent, step in zip(array.shape, array.strides):
        if extent == 0:
            return address, address
        if step < 0:
            low += (extent - 1) * step
        else:
            high += (extent - 1) * step
    return low, high + array.itemsize
