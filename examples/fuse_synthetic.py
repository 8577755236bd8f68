"""Example: fuses a synthetic weighted RGB-D capture into a coloured mesh.

Renders a wall with a textured dome standing out of it from a ring of known
camera poses (weights falling with depth), fuses the frames with
meshFromImagesKZ, writes the mesh as PLY with the library's writer and, when
the meshpolish program has been built, post-processes that PLY with it.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

import example_support  # noqa: E402
from captures import synthetic  # noqa: E402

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
    capture, render_s = example_support.timed(synthetic.make_capture, args.width,
                                              args.height, args.frames)
    example_support.fuse_write_and_polish(
        open3d, args, capture, "fused_" + example_support.voxel_tag(args.voxel),
        ["frames: %d (%dx%d)" % (len(capture["depths"]), args.width, args.height)],
        ("render", render_s))


if __name__ == "__main__":
    main()
