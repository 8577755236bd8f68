#!/usr/bin/python3
"""Times meshpolish on a synthetic mesh of about one million faces.

The mesh is a bumpy torus with small holes punched into it and a few loose
pieces beside it, written as binary PLY. The program runs once with hole
filling, piece removal, 3 smoothing steps and 50% reduction. Its stage lines
are time-stamped as they appear: under a pseudo-terminal its standard output
is line-buffered, so every "Post process: ..." line arrives when the stage
begins, without any change to the program. Each stage's time runs from its
line to the next one; the decimate stage also holds the zero-area, compaction
and normal passes that follow it without a line of their own.

    /usr/bin/python3 benchmarks/meshpolish_bench.py [--faces N] [--keep DIR]
"""
import argparse
import os
import pty
import re
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
sys.path.insert(0, os.path.join(REPO, "support"))
from meshes import write_binary_ply  # noqa: E402


def bumpy_torus(target_faces, holes=200, floaters=50, seed=1):
    rng = np.random.default_rng(seed)
    n = int(np.sqrt(target_faces / 2))
    u, v = np.meshgrid(np.linspace(0, 2 * np.pi, n, endpoint=False),
                       np.linspace(0, 2 * np.pi, n, endpoint=False), indexing="ij")
    r = 0.3 + 0.01 * np.sin(17 * u) * np.cos(13 * v) + rng.normal(0, 0.001, u.shape)
    verts = np.stack([(1 + r * np.cos(v)) * np.cos(u), (1 + r * np.cos(v)) * np.sin(u), r * np.sin(v)], -1)
    verts = verts.reshape(-1, 3)
    i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    a, b = i * n + j, ((i + 1) % n) * n + j
    c, d = ((i + 1) % n) * n + (j + 1) % n, i * n + (j + 1) % n
    faces = np.concatenate([np.stack([a, b, c], -1).reshape(-1, 3), np.stack([a, c, d], -1).reshape(-1, 3)])
    # Small holes: drop the two triangles of a few scattered grid cells.
    cells = rng.choice(n * n, holes, replace=False)
    keep = np.ones(len(faces), bool)
    keep[cells] = keep[cells + n * n] = False
    faces = faces[keep]
    # Loose pieces: small tetrahedra away from the torus.
    tetra = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float) * 0.01
    tfaces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    for k in range(floaters):
        base = len(verts)
        verts = np.vstack([verts, tetra + rng.uniform(-2, 2, 3) + [0, 0, 2]])
        faces = np.vstack([faces, tfaces + base])
    return verts.astype(np.float32), faces.astype(np.int32)


def timed_run(binary, args):
    """Runs the program under a pseudo-terminal; returns [(seconds, line)], the total and the output."""
    master, slave = pty.openpty()
    start = time.perf_counter()
    proc = subprocess.Popen([binary, *map(str, args)], stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    events, pending, raw = [], b"", b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        now = time.perf_counter() - start
        pending += chunk
        raw += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            # The terminal ends lines with \r\n; a progress report redraws
            # its line with a bare \r.
            events.append((now, line.decode(errors="replace").rstrip("\r").split("\r")[-1]))
    proc.wait()
    os.close(master)
    total = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit(f"meshpolish exited with {proc.returncode}")
    return events, total, raw


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--faces", type=int, default=1_000_000)
    parser.add_argument("--keep", help="folder for the input and output files (default: a temporary one)")
    opts = parser.parse_args()
    binary = os.path.join(BUILD, "bin", "meshpolish")

    with tempfile.TemporaryDirectory() as tmp:
        folder = opts.keep or tmp
        src, dst = os.path.join(folder, "bench_in.ply"), os.path.join(folder, "bench_out.ply")
        verts, faces = bumpy_torus(opts.faces)
        write_binary_ply(src, verts, faces)
        print(f"input: {len(verts)} vertices, {len(faces)} faces, {os.path.getsize(src) / 1e6:.1f} MB")

        args = [100, 100, 3, 50, src, dst]
        events, total, raw = timed_run(binary, args)
        stages = [(t, m.group(1)) for t, line in events if (m := re.match(r"Post process: (.*)", line))]
        print(f"meshpolish {' '.join(map(str, args[:4]))}: {total:.2f} s in all")
        ends = [t for t, _ in stages[1:]] + [total]
        for (t, name), end in zip(stages, ends):
            print(f"  {name:<24} {end - t:7.2f} s")
        with open(dst, "rb") as f:
            head = f.read(400).decode(errors="replace")
        nf = re.search(r"element face (\d+)", head).group(1)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        reducing = raw.count(b"Reducing")
        print(f"output: {nf} faces, {os.path.getsize(dst) / 1e6:.1f} MB; peak memory {peak:.0f} MB; "
              f"{reducing} 'Reducing' lines")


if __name__ == "__main__":
    main()
