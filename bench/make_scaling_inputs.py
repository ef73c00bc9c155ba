#!/usr/bin/env python3
"""Writes the scaling benchmark's inputs: one file of SIZE bytes per input
class, the same bytes on every run (fixed seeds, files from Debian
packages), into OUT_DIR.  make_scaling_inputs.py OUT_DIR SIZE

  text      words of the licence texts in base-files, each chosen after the
            one before it as in the licences (an order-1 chain), seed 1
  code      Wine's 32-bit Windows programs and libraries, in name order
  random    random bytes, seed 2
  repeats   a 1 MiB random block over and over, one byte in 64 KiB changed
  mixed     1 MiB pieces of the four above in turn
"""
import os
import random
import sys

LICENCES = "/usr/share/common-licenses"
WINE = "/usr/lib/i386-linux-gnu/wine/i386-windows"
MIB = 1 << 20


def text(size):
    words = []
    for name in sorted(os.listdir(LICENCES)):
        path = os.path.join(LICENCES, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                words += f.read().split()
    following = {}
    for a, b in zip(words, words[1:]):
        following.setdefault(a, []).append(b)
    rng = random.Random(1)
    out, length, word = [], 0, words[0]
    while length < size:
        out.append(word)
        length += len(word) + 1
        word = rng.choice(following.get(word) or words)
        if rng.random() < 0.08:
            out.append("\n")
    return " ".join(out).encode()[:size]


def code(size):
    parts, length = [], 0
    for name in sorted(os.listdir(WINE)):
        if length >= size:
            break
        if name.endswith((".dll", ".exe")):
            with open(os.path.join(WINE, name), "rb") as f:
                data = f.read()
            parts.append(data)
            length += len(data)
    return b"".join(parts)[:size]


def noise(size):
    rng = random.Random(2)
    return b"".join(rng.randbytes(min(MIB, size - at)) for at in range(0, size, MIB))


def repeats(size):
    block = bytearray(random.Random(3).randbytes(MIB))
    out = bytearray()
    rng = random.Random(4)
    while len(out) < size:
        for at in range(0, MIB, 64 * 1024):
            block[at + rng.randrange(64 * 1024)] ^= 0x5A
        out += block
    return bytes(out[:size])


def mixed(size, pieces):
    out = bytearray()
    k = 0
    while len(out) < size:
        source = pieces[k % len(pieces)]
        at = (k // len(pieces)) * MIB
        out += source[at:at + MIB]
        k += 1
    return bytes(out[:size])


def main():
    out_dir, size = sys.argv[1], int(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    made = {}
    for name, make in (("text", text), ("code", code), ("random", noise), ("repeats", repeats)):
        made[name] = make(size)
    made["mixed"] = mixed(size, [made["text"], made["code"], made["random"], made["repeats"]])
    for name, data in made.items():
        if len(data) != size:
            sys.exit(f"make_scaling_inputs: {name} has {len(data)} bytes, not {size}")
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
