"""Example on real frames: fuses the 30 TUM RGB-D frames of shared/data/rgbd.

Reads the frames of a desk (16-bit depth PNGs in fifths of a millimetre,
colour PNGs, intrinsics and ground-truth camera-to-world poses) and fuses
them with meshFromImagesKZ twice, to show what per-pixel weights are for:

- plain: every pixel weighted by 1 / depth^2;
- masked: the same, but 0 within two pixels of a depth jump above 5 cm (a
  measured pixel beside an unmeasured one counts as a jump). Depth along an
  object's outline mixes the near and the far surface; fused, it leaves small
  pieces floating in front of the scene, and zero weight keeps it out.

For each it computes vertex normals, writes out/tum_<voxel>_<weights>.ply
(such as out/tum_10mm_plain.ply) with the library's writer, prints the counts
of vertices, triangles and small pieces (fewer triangles than meshpolish's
piece size) and, when the meshpolish program has been built, post-processes
the mesh into out/tum_<voxel>_<weights>_polished.ply.

    /usr/bin/python3 examples/fuse_tum.py [--voxel 0.005] [--weights masked] [--frames N]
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
WEIGHTS = ("plain", "masked")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--data", default=tum.find_sequence(),
                   help="folder of the TUM frames (default: shared/data/%s beside the "
                        "checkout)" % tum.SEQUENCE)
    p.add_argument("--frames", type=int, default=tum.FRAME_COUNT,
                   help="fuse the first N frames")
    p.add_argument("--trunc", type=float, help="truncation distance (m), default 4 voxels")
    p.add_argument("--weights", choices=WEIGHTS + ("both",), default="both",
                   help="plain: 1 / depth^2; masked: the same, 0 near depth jumps; "
                        "both (default): fuse once with each and compare")
    p.add_argument("--edge-jump", type=float, default=0.05,
                   help="masked weights: the depth jump (m) between neighbouring pixels "
                        "that marks an edge")
    p.add_argument("--edge-margin", type=int, default=2,
                   help="masked weights: pixels on each side of an edge that get weight 0")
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
    kinds = WEIGHTS if args.weights == "both" else (args.weights,)
    small = {}
    for kind in kinds:
        if kind == "plain":
            weighted, prepared = capture, ("load", load_s)
            rule = "1 / depth^2"
        else:
            masked, mask_s = example_support.timed(
                lambda: [tum.edge_masked_weights(d, args.edge_jump, args.edge_margin)
                         for d in capture["depths"]])
            weighted, prepared = dict(capture, weights=masked), ("load and mask", load_s + mask_s)
            rule = ("1 / depth^2, 0 within %d pixels of depth jumps above %g m"
                    % (args.edge_margin, args.edge_jump))
        name = "tum_%s_%s" % (example_support.voxel_tag(args.voxel), kind)
        print("== %s weights" % kind)
        small[kind] = example_support.fuse_write_and_polish(
            open3d, args, weighted, name,
            ["frames: %d (%dx%d) from %s" % (len(capture["depths"]), capture["width"],
                                              capture["height"], args.data),
             "voxel %g m, trunc %g m, resolution %d, stride %d"
             % (args.voxel, args.trunc, args.resolution, args.stride),
             "weights: " + rule],
            prepared)
    if len(small) > 1:
        print("== small pieces (under %d triangles): %s"
              % (example_support.piece_size(args.polish),
                 ", ".join("%s %d" % (kind, small[kind]) for kind in kinds)))


if __name__ == "__main__":
    main()
