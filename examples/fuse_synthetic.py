"""Main job: fuses a synthetic weighted RGB-D capture into a coloured mesh.

Renders a wall with a textured dome standing out of it from a ring of known
camera poses (weights falling with depth), fuses the frames with
meshFromImagesKZ, writes the mesh as PLY with the library's writer and, when
the meshpolish program has been built, post-processes that PLY with it.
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

import open3d  # noqa: E402  (the module built by this project)
import synthetic_capture  # noqa: E402

if not hasattr(open3d, "meshFromImagesKZ"):
    sys.exit("open3d was not found in %s (got %s): run scripts/build.sh first"
             % (os.path.join(BUILD, "python"), open3d.__file__))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=240)
    p.add_argument("--frames", type=int, default=12)
    p.add_argument("--voxel", type=float, default=0.01, help="voxel length (m)")
    p.add_argument("--trunc", type=float, default=0.04, help="truncation distance (m)")
    p.add_argument("--resolution", type=int, default=16, help="voxels per block edge")
    p.add_argument("--stride", type=int, default=4, help="depth sampling stride (pixels)")
    p.add_argument("--out", default=os.path.join(REPO, "out"), help="output folder")
    p.add_argument("--polish", default="30 200 3 50",
                   help="meshpolish's first four arguments: max hole size, min piece "
                        "size, smoothing steps, percentage of faces kept")
    return p.parse_args()


def polish(mesh_path, out_dir, settings):
    program = os.path.join(BUILD, "bin", "meshpolish")
    if not os.access(program, os.X_OK):
        print("meshpolish: not built, skipped")
        return
    polished = os.path.join(out_dir, "fused_polished.ply")
    if os.path.exists(polished):
        os.remove(polished)
    start = time.perf_counter()
    run = subprocess.run([program, *settings.split(), mesh_path, polished],
                         capture_output=True, text=True)
    seconds = time.perf_counter() - start
    for line in run.stdout.split("\n"):
        line = line.split("\r")[-1].rstrip()  # progress lines redraw with \r
        if line:
            print("  " + line)
    result = open3d.io.read_triangle_mesh(polished) if os.path.exists(polished) else None
    if result is None or len(result.triangles) == 0:
        print("meshpolish: wrote no mesh (%.2f s)" % seconds)
        return
    print("meshpolish: %d vertices, %d triangles in %.2f s -> %s"
          % (len(result.vertices), len(result.triangles), seconds, polished))


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)

    start = time.perf_counter()
    capture = synthetic_capture.make_capture(args.width, args.height, args.frames)
    frames, intrinsic, extrinsics, weights = synthetic_capture.to_open3d(open3d, capture)
    render_s = time.perf_counter() - start

    start = time.perf_counter()
    mesh = open3d.meshFromImagesKZ(args.voxel, args.trunc, 0, args.resolution, args.stride,
                                   frames, intrinsic, extrinsics, weights)
    fuse_s = time.perf_counter() - start

    mesh_path = os.path.join(args.out, "fused.ply")
    start = time.perf_counter()
    if not open3d.io.write_triangle_mesh(mesh_path, mesh):
        sys.exit("could not write " + mesh_path)
    write_s = time.perf_counter() - start

    print("frames: %d (%dx%d)" % (len(frames), args.width, args.height))
    print("vertices: %d" % len(mesh.vertices))
    print("triangles: %d" % len(mesh.triangles))
    print("times: render %.2f s, fuse and extract %.2f s (%.1f ms per frame), write %.2f s"
          % (render_s, fuse_s, 1000.0 * fuse_s / max(len(frames), 1), write_s))
    print("mesh: " + mesh_path)
    polish(mesh_path, args.out, args.polish)


if __name__ == "__main__":
    main()
