#!/usr/bin/env python3
"""Writes the 4 MiB installer stand-in of the staging-memory measurement:
lines of made-up words with a fifth of random 64-byte runs, so it packs to
about half its size. Seeded: the same bytes on every run.

    make_big_payload.py OUT
"""
import random
import sys

SIZE = 4 * 1024 * 1024  # bytes

random_source = random.Random(7)
words = [bytes(random_source.choice(b"abcdefghijklmnopqrstuvwxyz")
               for _ in range(random_source.randint(2, 9))) for _ in range(2000)]
out = bytearray()
while len(out) < SIZE:
    if random_source.random() < 0.2:
        out += bytes(random_source.getrandbits(8) for _ in range(64))
    else:
        out += b" ".join(random_source.choice(words) for _ in range(12)) + b"\n"
with open(sys.argv[1], "wb") as f:
    f.write(out[:SIZE])
