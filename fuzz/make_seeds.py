#!/usr/bin/env python3
"""Writes the seed corpus (corpus/<target>/seed-*): one input per stride kind
with assorted sizes, settings and host floating-point states, in the input
format of fuzz_harness.h. The same folders hold the inputs that reach every
edge a longer run found (cov-*, from libFuzzer's -merge=1) and the inputs of
failures found (crash-*, added by scripts/fuzz.sh); this script only rewrites
the seed-* files."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ["tight", "padded", "odd", "overlapping", "negative", "negative-overlap", "zero",
         "arbitrary"]
SIZES = [(7, 5), (1, 1), (64, 3), (17, 9), (0, 4), (-2, 3), (33, 2), (5, -1)]


def layout(kind, w, h, p, raw=0):
    out = bytes([w + 2, h + 2, kind, p])
    if KINDS[kind] == "arbitrary":
        out += struct.pack("<i", raw)
    return out


def edge(index):  # Setting/Float mode 1: one of the edges
    return bytes([1, index])


def raw_int(v):  # mode 0: raw bits
    return bytes([0]) + struct.pack("<i", v)


def raw_float(bits):
    return bytes([0]) + struct.pack("<I", bits)


def plan(i):  # pxfocus: the forced kernel (byte % 4) and store (byte / 4 % 3)
    return bytes([(i % 4) + 4 * (i * 5 % 3)])


def host(i):
    if i % 4 == 0:
        return bytes([0])  # the default state
    if i % 4 == 3:  # raw: x87 round up, mxcsr toward zero + FTZ + DAZ + raised flags
        return bytes([3]) + struct.pack("<HH", 0x0B32, 0xE07F & ~0x0100)
    return bytes([1, i % 3])  # one of the test states


def settings(target, i, rng):
    if target == "tone":
        return edge(i * 3 % 20) + (raw_int(rng.randint(-300, 300)) if i % 2 else edge(i % 20))
    if target == "vivid":
        return edge(i * 5 % 21) if i % 3 else raw_int(rng.randint(-200, 200))
    if target == "hue":
        return edge(i % 33) + raw_float(rng.getrandbits(32)) + edge((i * 7 + 3) % 33)
    if target == "gauss":
        sigma = edge([2, 10, 11, 4, 0, 18, 26, 30][i]) if i % 2 == 0 else raw_float(
            struct.unpack("<I", struct.pack("<f", [1.5, 3.0, 0.25, 9.75][i // 2]))[0])
        return sigma + plan(i)
    if target == "usm":
        return edge([1, 4, 6, 0, 16, 2, 9, 13][i]) + edge(i % 14) + edge(i * 3 % 11) + plan(i)
    raise ValueError(target)


def main():
    for target in ["tone", "vivid", "hue", "gauss", "usm"]:
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.startswith("seed-"):
                os.remove(os.path.join(folder, name))
        rng = random.Random(target)
        for i, kind in enumerate(KINDS):
            w, h = SIZES[i]
            data = layout(i, w, h, rng.randrange(256), raw=rng.choice([-4096 * 16, 2**31 - 1]))
            data += settings(target, i, rng) + host(i)
            data += bytes(rng.randrange(256) for _ in range(61))
            with open(os.path.join(folder, "seed-%d-%s-%dx%d" % (i, kind, w, h)), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
