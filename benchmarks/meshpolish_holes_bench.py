#!/usr/bin/python3
"""Times hole closing where the filler's ear cutting must give up, beside a large mesh.

Three binary PLY inputs: N small tangles (copies of the tangle from
support/meshes on which closing an ear turns round a vertex for ever, each a
hole the filler has to give up on), a flat grid with one small hole, and both
in one file. The program closes holes below 1000 edges and does nothing else.
A guard bounded by what each turn can meet makes the third input take about as
long as the first two together; one bounded by the size of the mesh makes
every give-up cost the whole grid.

Runs go round the inputs (and the binaries, with --base) in turn, and the
medians are printed with the load average.

    /usr/bin/python3 benchmarks/meshpolish_holes_bench.py [--tangles N] [--grid-faces N]
        [--runs N] [--base OTHER_MESHPOLISH] [--keep DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
sys.path.insert(0, os.path.join(REPO, "support"))
from meshes import TANGLES, grid, icosphere, write_binary_ply  # noqa: E402


def tangles(count):
    subdivisions, knot = TANGLES["ear beside non-manifold edges"]
    verts, _ = icosphere(subdivisions)
    knot = np.array(knot)
    offsets = 3.0 * np.column_stack([np.arange(count), np.zeros(count), np.full(count, 10.0)])
    all_verts = (verts[None, :, :] + offsets[:, None, :]).reshape(-1, 3)
    all_faces = (knot[None, :, :] + len(verts) * np.arange(count)[:, None, None]).reshape(-1, 3)
    return all_verts, all_faces


def unit_grid(target_faces):
    # One small hole in the middle: filling it grows the face container,
    # which the tangles' holes would otherwise be charged with.
    n = int(np.sqrt(target_faces / 2)) + 1
    verts, faces = grid(n)
    return verts / n, faces


def run_once(binary, src, dst):
    start = time.perf_counter()
    proc = subprocess.run([binary, "1000", "0", "0", "100", src, dst], stdout=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise SystemExit(f"{binary} {src}: exit status {proc.returncode}")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tangles", type=int, default=1000)
    parser.add_argument("--grid-faces", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--binary", default=os.path.join(BUILD, "bin", "meshpolish"))
    parser.add_argument("--base", help="a second meshpolish to time in turn with the first")
    parser.add_argument("--keep", help="folder for the input and output files (default: a temporary one)")
    opts = parser.parse_args()
    binaries = [opts.binary] + ([opts.base] if opts.base else [])

    with tempfile.TemporaryDirectory() as tmp:
        folder = opts.keep or tmp
        tv, tf = tangles(opts.tangles)
        gv, gf = unit_grid(opts.grid_faces)
        inputs = {"tangles": (tv, tf), "grid": (gv, gf),
                  "both": (np.vstack([gv, tv]), np.vstack([gf, tf + len(gv)]))}
        paths = {}
        for name, (v, f) in inputs.items():
            paths[name] = os.path.join(folder, f"holes_{name}.ply")
            write_binary_ply(paths[name], v, f)
            print(f"{name:8} {len(v):8} vertices {len(f):8} faces")
        dst = os.path.join(folder, "holes_out.ply")

        times = {(b, n): [] for b in binaries for n in paths}
        for _ in range(opts.runs):
            for name in paths:
                for b in binaries:
                    times[(b, name)].append(run_once(b, paths[name], dst))
        print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; "
              f"median of {opts.runs} runs, wall seconds")
        for b in binaries:
            med = {n: statistics.median(times[(b, n)]) for n in paths}
            print(f"{b}\n  tangles {med['tangles']:.2f}  grid {med['grid']:.2f}  both {med['both']:.2f}  "
                  f"(tangles + grid {med['tangles'] + med['grid']:.2f})")


if __name__ == "__main__":
    main()
