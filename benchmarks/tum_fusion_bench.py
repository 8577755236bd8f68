"""Benchmark of meshFromImagesKZ on the 30 real TUM frames (run by hand).

Fuses the frames of shared/data/rgbd (640x480, weights 1 / depth^2) at 5 mm
voxels, truncation 20 mm, block resolution 16 and depth stride 4, and prints
the fusion time per frame, the extraction time, the vertex and triangle
counts and the peak memory. Fusion and extraction are told apart by the
moments the function logs "Combining images" and "Making triangle mesh", as
in mesh_from_images_bench.py.

    /usr/bin/python3 benchmarks/tum_fusion_bench.py [--voxel 0.005] [--repeat N]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "python"))

# Puts the built module first on the path and refuses to run without it.
from mesh_from_images_bench import fuse_once, peak_rss_mib, open3d, synthetic_capture  # noqa: E402
import tum_frames  # noqa: E402


def main():
    p = argparse.ArgumentParser(description="meshFromImagesKZ benchmark on real frames")
    p.add_argument("--data", default=tum_frames.find_sequence())
    p.add_argument("--frames", type=int, default=tum_frames.FRAME_COUNT)
    p.add_argument("--voxel", type=float, default=0.005)
    p.add_argument("--trunc", type=float, default=0.02)
    p.add_argument("--resolution", type=int, default=16)
    p.add_argument("--stride", type=int, default=4)
    p.add_argument("--repeat", type=int, default=3)
    args = p.parse_args()
    if args.data is None:
        p.error("no shared/data/%s beside %s: pass --data" % (tum_frames.SEQUENCE, REPO))

    start = time.perf_counter()
    capture = tum_frames.load(open3d, range(args.frames), args.data)
    inputs = synthetic_capture.to_open3d(open3d, capture)
    load = time.perf_counter() - start
    frames = len(capture["depths"])
    before = peak_rss_mib()
    print("TUM frames: %d of %dx%d read in %.2f s, voxel %g, trunc %g, resolution %d, "
          "stride %d, OMP_NUM_THREADS=%s, load %s"
          % (frames, capture["width"], capture["height"], load, args.voxel, args.trunc,
             args.resolution, args.stride, os.environ.get("OMP_NUM_THREADS", "unset"),
             " ".join("%.2f" % x for x in os.getloadavg())))

    for run in range(args.repeat):
        times, vertices, triangles = fuse_once(args, inputs)
        print("run %d: fusion %.1f ms per frame, extraction %.3f s, set-up %.3f s, total "
              "%.2f s, %d vertices, %d triangles"
              % (run + 1, 1000.0 * times["fusion"] / frames, times["extraction"],
                 times["set-up"], times["total"], vertices, triangles))
    print("peak memory: %.0f MiB (%.0f MiB with the frames alone)" % (peak_rss_mib(), before))


if __name__ == "__main__":
    main()
