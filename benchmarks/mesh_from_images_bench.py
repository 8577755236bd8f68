"""Benchmark of meshFromImagesKZ on a synthetic capture (run by hand).

Fuses a 640x480 capture of 20 frames at 5 mm voxels, truncation 20 mm, block
resolution 16 and depth stride 4, and prints the fusion time per frame, the
extraction time, the vertex count and the peak memory. Fusion and extraction
are told apart by the moments the function logs "Combining images" and
"Making triangle mesh" (the library's logger writes through sys.stdout).

    /usr/bin/python3 benchmarks/mesh_from_images_bench.py [--repeat N]
"""
import argparse
import os
import resource
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, os.path.join(REPO, "support"))

import captures  # noqa: E402
import open3d  # noqa: E402
from captures import synthetic  # noqa: E402

if not hasattr(open3d, "meshFromImagesKZ"):
    sys.exit("open3d was not found in %s (got %s): run scripts/build.sh first"
             % (os.path.join(BUILD, "python"), open3d.__file__))


class LogClock:
    """Stands in for sys.stdout and notes when each log line arrives."""

    def __init__(self):
        self.moments = {}

    def write(self, text):
        for line in text.splitlines():
            if line.startswith("[Open3D INFO] "):
                self.moments[line[len("[Open3D INFO] "):]] = time.perf_counter()
        return len(text)

    def flush(self):
        pass


def peak_rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def fuse_once(args, inputs):
    """Times one meshFromImagesKZ call by its log lines: the set-up before
    "Combining images" (mostly taking over the argument lists), the fusion up
    to "Making triangle mesh" and the extraction after it."""
    clock = LogClock()
    stdout, sys.stdout = sys.stdout, clock
    try:
        start = time.perf_counter()
        mesh = open3d.meshFromImagesKZ(args.voxel, args.trunc, 0, args.resolution,
                                       args.stride, *inputs)
        end = time.perf_counter()
    finally:
        sys.stdout = stdout
    combining, extracting = clock.moments["Combining images"], clock.moments["Making triangle mesh"]
    times = {"set-up": combining - start, "fusion": extracting - combining,
             "extraction": end - extracting, "total": end - start}
    return times, len(mesh.vertices), len(mesh.triangles)


def main():
    p = argparse.ArgumentParser(description="meshFromImagesKZ benchmark")
    p.add_argument("--width", type=int, default=640)
    p.add_argument("--height", type=int, default=480)
    p.add_argument("--frames", type=int, default=20)
    p.add_argument("--voxel", type=float, default=0.005)
    p.add_argument("--trunc", type=float, default=0.02)
    p.add_argument("--resolution", type=int, default=16)
    p.add_argument("--stride", type=int, default=4)
    p.add_argument("--repeat", type=int, default=3)
    args = p.parse_args()

    capture = synthetic.make_capture(args.width, args.height, args.frames)
    inputs = captures.to_open3d(open3d, capture)
    before = peak_rss_mib()
    print("capture: %d frames of %dx%d, voxel %g, trunc %g, resolution %d, stride %d, "
          "OMP_NUM_THREADS=%s, load %s"
          % (args.frames, args.width, args.height, args.voxel, args.trunc, args.resolution,
             args.stride, os.environ.get("OMP_NUM_THREADS", "unset"),
             " ".join("%.2f" % x for x in os.getloadavg())))

    for run in range(args.repeat):
        times, vertices, triangles = fuse_once(args, inputs)
        print("run %d: fusion %.1f ms per frame, extraction %.3f s, total %.2f s, "
              "%d vertices, %d triangles"
              % (run + 1, 1000.0 * times["fusion"] / args.frames, times["extraction"],
                 times["total"], vertices, triangles))
    print("peak memory: %.0f MiB (%.0f MiB with the capture alone)" % (peak_rss_mib(), before))


if __name__ == "__main__":
    main()
