"""Main job on real frames: fuses the 30 TUM RGB-D frames of shared/data/rgbd.

Reads the frames of a desk (16-bit depth PNGs in fifths of a millimetre,
colour PNGs, intrinsics and ground-truth camera-to-world poses), weights
every pixel by 1 / depth^2, fuses them with meshFromImagesKZ, writes the mesh
as out/tum.ply with the library's writer and, when the meshpolish program has
been built, post-processes that PLY into out/tum_polished.ply.

    /usr/bin/python3 examples/fuse_tum.py [--voxel 0.005] [--frames N]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "python"))

import open3d  # noqa: E402  (the module built by this project)
import synthetic_capture  # noqa: E402
import tum_frames  # noqa: E402

if not hasattr(open3d, "meshFromImagesKZ"):
    sys.exit("open3d was not found in %s (got %s): run scripts/build.sh first"
             % (os.path.join(BUILD, "python"), open3d.__file__))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--data", default=tum_frames.find_sequence(),
                   help="folder of the TUM frames (default: shared/data/%s beside the "
                        "checkout)" % tum_frames.SEQUENCE)
    p.add_argument("--frames", type=int, default=tum_frames.FRAME_COUNT,
                   help="fuse the first N frames")
    p.add_argument("--voxel", type=float, default=0.01, help="voxel length (m), e.g. 0.005")
    p.add_argument("--trunc", type=float, help="truncation distance (m), default 4 voxels")
    p.add_argument("--resolution", type=int, default=16, help="voxels per block edge")
    p.add_argument("--stride", type=int, default=4, help="depth sampling stride (pixels)")
    p.add_argument("--out", default=os.path.join(REPO, "out"), help="output folder")
    p.add_argument("--polish", default="30 200 3 50",
                   help="meshpolish's first four arguments: max hole size, min piece "
                        "size, smoothing steps, percentage of faces kept")
    args = p.parse_args()
    if args.data is None:
        p.error("no shared/data/%s beside %s: pass --data" % (tum_frames.SEQUENCE, REPO))
    if args.trunc is None:
        args.trunc = 4 * args.voxel
    return args


def polish(mesh_path, polished, settings):
    """Runs meshpolish on `mesh_path`; returns (vertices, triangles, seconds)
    of its output, or None when the program is not built or wrote nothing."""
    program = os.path.join(BUILD, "bin", "meshpolish")
    if not os.access(program, os.X_OK):
        print("meshpolish: not built, skipped")
        return None
    if os.path.exists(polished):
        os.remove(polished)
    start = time.perf_counter()
    run = subprocess.run([program, *settings.split(), mesh_path, polished],
                         capture_output=True)
    seconds = time.perf_counter() - start
    # Progress redraws itself with \r, so a line holds every progress state
    # and then the next stage line: show the last state and that line.
    # (Decoded by hand: text mode would turn every \r into a line break.)
    output = run.stdout.decode("utf-8", "replace")
    for line in output.split("\n"):
        for state in [s.rstrip() for s in line.split("\r") if s.strip()][-2:]:
            print("  " + state)
    result = open3d.io.read_triangle_mesh(polished) if os.path.exists(polished) else None
    if result is None or len(result.triangles) == 0:
        print("meshpolish: wrote no mesh (%.2f s)" % seconds)
        return None
    return len(result.vertices), len(result.triangles), seconds


def timed(call, *args):
    start = time.perf_counter()
    result = call(*args)
    return result, time.perf_counter() - start


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    capture, load_s = timed(tum_frames.load, open3d, range(args.frames), args.data)
    frames, intrinsic, extrinsics, weights = synthetic_capture.to_open3d(open3d, capture)
    mesh, fuse_s = timed(open3d.meshFromImagesKZ, args.voxel, args.trunc, 0, args.resolution,
                         args.stride, frames, intrinsic, extrinsics, weights)
    mesh_path = os.path.join(args.out, "tum.ply")
    written, write_s = timed(open3d.io.write_triangle_mesh, mesh_path, mesh)
    if not written:
        sys.exit("could not write " + mesh_path)

    print("frames: %d (%dx%d) from %s" % (len(frames), capture["width"], capture["height"],
                                          args.data))
    print("voxel %g m, trunc %g m, resolution %d, stride %d"
          % (args.voxel, args.trunc, args.resolution, args.stride))
    print("vertices: %d" % len(mesh.vertices))
    print("triangles: %d" % len(mesh.triangles))
    print("times: load %.2f s, fuse and extract %.2f s (%.1f ms per frame), write %.2f s"
          % (load_s, fuse_s, 1000.0 * fuse_s / max(len(frames), 1), write_s))
    print("mesh: " + mesh_path)
    polished = os.path.join(args.out, "tum_polished.ply")
    result = polish(mesh_path, polished, args.polish)
    if result:
        print("meshpolish: %d vertices, %d triangles in %.2f s -> %s" % (*result, polished))


if __name__ == "__main__":
    main()
