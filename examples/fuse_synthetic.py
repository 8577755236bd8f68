"""Main job: fuses a synthetic weighted RGB-D capture into a coloured mesh.

Renders a wall with a textured dome standing out of it from a ring of known
camera poses (weights falling with depth), fuses the frames with
meshFromImagesKZ, writes the mesh as PLY with the library's writer and, when
the meshpolish program has been built, post-processes that PLY with it.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import example_support  # noqa: E402
import synthetic_capture  # noqa: E402

open3d = example_support.import_built_module()


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=240)
    p.add_argument("--frames", type=int, default=12)
    p.add_argument("--trunc", type=float, default=0.04, help="truncation distance (m)")
    example_support.add_volume_options(p, voxel=0.01)
    return p.parse_args()


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    timed = example_support.timed

    capture, render_s = timed(synthetic_capture.make_capture, args.width, args.height,
                              args.frames)
    frames, intrinsic, extrinsics, weights = synthetic_capture.to_open3d(open3d, capture)
    mesh, fuse_s = timed(open3d.meshFromImagesKZ, args.voxel, args.trunc, 0, args.resolution,
                         args.stride, frames, intrinsic, extrinsics, weights)
    mesh_path = os.path.join(args.out, "fused.ply")
    written, write_s = timed(open3d.io.write_triangle_mesh, mesh_path, mesh)
    if not written:
        sys.exit("could not write " + mesh_path)

    print("frames: %d (%dx%d)" % (len(frames), args.width, args.height))
    print("vertices: %d" % len(mesh.vertices))
    print("triangles: %d" % len(mesh.triangles))
    print("times: render %.2f s, fuse and extract %.2f s (%.1f ms per frame), write %.2f s"
          % (render_s, fuse_s, 1000.0 * fuse_s / max(len(frames), 1), write_s))
    print("mesh: " + mesh_path)
    example_support.polish(open3d, mesh_path, os.path.join(args.out, "fused_polished.ply"),
                           args.polish)


if __name__ == "__main__":
    main()
