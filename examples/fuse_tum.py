"""Example on real frames: fuses the 30 TUM RGB-D frames of shared/data/rgbd.

Reads the frames of a desk (16-bit depth PNGs in fifths of a millimetre,
colour PNGs, intrinsics and ground-truth camera-to-world poses), weights
every pixel by 1 / depth^2, fuses them with meshFromImagesKZ, writes the mesh
as out/tum.ply with the library's writer and, when the meshpolish program has
been built, post-processes that PLY into out/tum_polished.ply.

    /usr/bin/python3 examples/fuse_tum.py [--voxel 0.005] [--frames N]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

import example_support  # noqa: E402
from captures import tum  # noqa: E402

open3d = example_support.import_built_module()
REPO = example_support.REPO


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--data", default=tum.find_sequence(),
                   help="folder of the TUM frames (default: shared/data/%s beside the "
                        "checkout)" % tum.SEQUENCE)
    p.add_argument("--frames", type=int, default=tum.FRAME_COUNT,
                   help="fuse the first N frames")
    p.add_argument("--trunc", type=float, help="truncation distance (m), default 4 voxels")
    example_support.add_volume_options(p, voxel=0.01)
    args = p.parse_args()
    if args.data is None:
        p.error("no shared/data/%s beside %s: pass --data" % (tum.SEQUENCE, REPO))
    if args.trunc is None:
        args.trunc = 4 * args.voxel
    return args


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    capture, load_s = example_support.timed(tum.load, open3d, range(args.frames),
                                            args.data)
    example_support.fuse_write_and_polish(
        open3d, args, capture, "tum",
        ["frames: %d (%dx%d) from %s" % (len(capture["depths"]), capture["width"],
                                          capture["height"], args.data),
         "voxel %g m, trunc %g m, resolution %d, stride %d"
         % (args.voxel, args.trunc, args.resolution, args.stride)],
        ("load", load_s))


if __name__ == "__main__":
    main()
