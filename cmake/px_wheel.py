"""Writes the px wheel: the Python declarations with the four libraries.

    python3 px_wheel.py --version 1.0.0 --platform linux_x86_64 --module px.py
                        --out DIR LIBRARY...

Each LIBRARY is a built library file, stored under the name the module loads
(on Linux its SONAME, lib<name>.so.<major>, given as NAME=FILE; a DLL by its
own name). The wheel, DIR/px-<version>-py3-none-<platform>.whl, installs the
package px: px/__init__.py (the module) and the libraries beside it, where
px.Library() looks first. A wheel is a zip file with a .dist-info folder
(METADATA, WHEEL, RECORD); it is written here with zipfile and hashlib, so
making it needs nothing from the network. Entries have a fixed date, so the
same inputs give the same bytes.
"""

import argparse
import base64
import hashlib
import os
import sys
import zipfile

DATE = (2020, 1, 1, 0, 0, 0)  # zip entries' time stamp: the wheel is reproducible


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, help="linux_x86_64, win32, win_amd64, ...")
    parser.add_argument("--module", required=True, help="the configured px.py")
    parser.add_argument("--out", required=True)
    parser.add_argument("libraries", nargs="+", help="FILE or NAME=FILE")
    args = parser.parse_args(argv)

    files = []  # (path in the wheel, bytes, executable)
    with open(args.module, "rb") as module:
        files.append(("px/__init__.py", module.read(), False))
    for entry in args.libraries:
        name, _, path = entry.rpartition("=")
        path = os.path.realpath(path)
        with open(path, "rb") as library:
            files.append(("px/" + (name or os.path.basename(path)), library.read(), True))

    dist_info = "px-%s.dist-info" % args.version
    tag = "py3-none-" + args.platform
    metadata = "\n".join([
        "Metadata-Version: 2.1",
        "Name: px",
        "Version: " + args.version,
        "Summary: px image adjustments of a BGRA buffer in place (the four libraries and "
        "their ctypes declarations)",
        "Requires-Python: >=3.6",
        "Provides-Extra: numpy",
        'Requires-Dist: numpy ; extra == "numpy"',
        "", ""])
    wheel = "\n".join([
        "Wheel-Version: 1.0",
        "Generator: px (cmake/px_wheel.py)",
        "Root-Is-Purelib: false",
        "Tag: " + tag,
        "", ""])
    files.append((dist_info + "/METADATA", metadata.encode("utf-8"), False))
    files.append((dist_info + "/WHEEL", wheel.encode("utf-8"), False))
    files.append((dist_info + "/top_level.txt", b"px\n", False))
    record = [record_line(path, data) for path, data, _ in files]
    record.append(dist_info + "/RECORD,,")
    files.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode("utf-8"), False))

    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, "px-%s-%s.whl" % (args.version, tag))
    temporary = target + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data, executable in files:
            info = zipfile.ZipInfo(path, DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if executable else 0o644) << 16
            archive.writestr(info, data)
    os.replace(temporary, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
