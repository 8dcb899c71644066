#!/usr/bin/env python3
"""Writes the initial RAM disk (a "newc" cpio archive) of one test machine.

    mkinitrd.py OUT INIT JOBS FILE...

/init is INIT (tests/bochs/init.c, linked statically), /jobs is JOBS, and
each FILE is stored at its own absolute path, with the shared libraries that
ldd says it needs (the dynamic loader included) at theirs, so that the test
programs find their libraries as they do on the host (run paths, the folder
of /proc/self/exe). Symbolic links are stored as the files they lead to.
"""
import os
import re
import stat
import subprocess
import sys


class Archive:
    def __init__(self, path):
        self.out = open(path, 'wb')
        self.inode = 1
        self.dirs = set()
        self.files = set()

    def entry(self, name, mode, data=b'', rdev=(0, 0)):
        encoded = name.encode() + b'\0'
        fields = [self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(encoded), 0]
        self.inode += 1
        head = ('070701' + ''.join('%08X' % v for v in fields)).encode() + encoded
        head += b'\0' * (-len(head) % 4)
        self.out.write(head + data + b'\0' * (-len(data) % 4))

    def directories_of(self, name):
        parts = name.split('/')[:-1]
        for i in range(1, len(parts) + 1):
            d = '/'.join(parts[:i])
            if d not in self.dirs:
                self.dirs.add(d)
                self.entry(d, stat.S_IFDIR | 0o755)

    def file(self, name, source, mode=0o755):
        name = name.lstrip('/')
        if name in self.files:
            return
        self.files.add(name)
        self.directories_of(name)
        with open(source, 'rb') as f:
            self.entry(name, stat.S_IFREG | mode, f.read())

    def close(self):
        self.entry('TRAILER!!!', 0)
        self.out.close()


def needed_libraries(path):
    """The libraries ldd lists for `path` (none for a file that is not a
    dynamically linked program or library)."""
    with open(path, 'rb') as f:
        if f.read(4) != b'\x7fELF':
            return []
    run = subprocess.run(['ldd', path], capture_output=True, text=True)
    if run.returncode != 0:
        if 'not a dynamic executable' in run.stdout + run.stderr:
            return []
        sys.exit('mkinitrd: ldd %s failed: %s' % (path, run.stderr.strip()))
    missing = re.findall(r'^\s*(\S+) => not found', run.stdout, re.M)
    if missing:
        sys.exit('mkinitrd: %s needs %s, not found' % (path, ', '.join(missing)))
    return re.findall(r'(/\S+) \(0x[0-9a-f]+\)', run.stdout)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out, init, jobs, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    archive = Archive(out)
    archive.entry('dev', stat.S_IFDIR | 0o755)
    archive.dirs.add('dev')
    archive.entry('dev/console', stat.S_IFCHR | 0o600, rdev=(5, 1))
    archive.entry('dev/null', stat.S_IFCHR | 0o666, rdev=(1, 3))
    archive.file('init', init)
    archive.file('jobs', jobs, 0o644)
    for path in files:
        path = os.path.abspath(path)
        archive.file(path, path)
        for lib in needed_libraries(path):
            archive.file(lib, os.path.realpath(lib))
    archive.close()


if __name__ == '__main__':
    main()
