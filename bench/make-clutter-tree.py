#!/usr/bin/env python3
"""Builds the clutter benchmark tree: 50,000 small unique files in nested folders, and a few
hundred sets of identical files from 1 KB to 50 MB (sizes spread evenly on a log scale), some
sharing a size with a unique file so the partial hash has work to do. Deterministic per seed."""
import math
import os
import random
import sys

root = sys.argv[1]
unique_files = int(os.environ.get("UNIQUE_FILES", "50000"))
duplicate_sets = int(os.environ.get("DUPLICATE_SETS", "300"))
rng = random.Random(20261214)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def blob(size, seed):
    # Cheap distinct content: a seeded 64 KiB block repeated, its first bytes made unique.
    block = random.Random(seed).randbytes(min(size, 65536)) or b""
    data = (block * (size // max(len(block), 1) + 1))[:size]
    tag = seed.to_bytes(8, "little")
    return tag + data[len(tag):] if size >= len(tag) else data


for i in range(unique_files):
    folder = os.path.join(root, "u%02d" % (i % 50), "d%03d" % (i // 50 % 200))
    size = int(math.exp(rng.uniform(math.log(100), math.log(200_000))))
    write(os.path.join(folder, "file%06d.dat" % i), blob(size, 1_000_000 + i))

for s in range(duplicate_sets):
    size = int(math.exp(rng.uniform(math.log(1_000), math.log(50_000_000))))
    data = blob(size, 5_000_000 + s)
    for copy in range(rng.choice([2, 2, 2, 3, 4])):
        write(os.path.join(root, "sets", "c%d" % copy, "s%03d" % (s % 17), "set%04d.bin" % s), data)
    if s % 5 == 0:
        # Same size, same first 64 KiB, different end: read whole before it is ruled out.
        twin = bytearray(data)
        if twin:
            twin[-1] ^= 0xFF
        write(os.path.join(root, "twins", "set%04d.bin" % s), bytes(twin))
