"""What both examples share: the built module's location, the common
command-line options and running meshpolish on the fused mesh."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))


def import_built_module():
    """Imports the `open3d` module this project builds (never Debian's package)."""
    sys.path.insert(0, os.path.join(BUILD, "python"))
    import open3d
    if not hasattr(open3d, "meshFromImagesKZ"):
        sys.exit("open3d was not found in %s (got %s): run scripts/build.sh first"
                 % (os.path.join(BUILD, "python"), open3d.__file__))
    return open3d


def add_volume_options(parser, voxel):
    parser.add_argument("--voxel", type=float, default=voxel, help="voxel length (m)")
    parser.add_argument("--resolution", type=int, default=16, help="voxels per block edge")
    parser.add_argument("--stride", type=int, default=4, help="depth sampling stride (pixels)")
    parser.add_argument("--out", default=os.path.join(REPO, "out"), help="output folder")
    parser.add_argument("--polish", default="30 200 3 50",
                        help="meshpolish's first four arguments: max hole size, min piece "
                             "size, smoothing steps, percentage of faces kept")


def timed(call, *args):
    start = time.perf_counter()
    result = call(*args)
    return result, time.perf_counter() - start


def voxel_tag(voxel):
    """The voxel length as output names carry it: 0.005 -> "5mm"."""
    return "%gmm" % round(voxel * 1000.0, 3)


def piece_size(settings):
    """meshpolish's piece size (the second of its --polish arguments): it
    removes pieces of fewer faces than this."""
    return int(settings.split()[1])


def count_small_pieces(mesh, below):
    """(pieces, small pieces) of `mesh`: its connected pieces, triangles
    joined through shared edges as the library's clustering joins them, and
    how many of those have fewer than `below` triangles."""
    _, sizes, _ = mesh.cluster_connected_triangles()
    return len(sizes), sum(1 for size in sizes if size < below)


def fuse_write_and_polish(open3d, args, capture, name, describe, prepared):
    """Fuses `capture` with meshFromImagesKZ, computes vertex normals (so that
    viewers show the mesh lit), writes out/<name>.ply, prints the `describe`
    lines, the counts and the times (`prepared` is the label and seconds of
    getting the frames ready), then polishes the mesh into
    out/<name>_polished.ply. Returns the number of small pieces (fewer
    triangles than meshpolish's piece size) of the fused mesh."""
    import captures
    frames, intrinsic, extrinsics, weights = captures.to_open3d(open3d, capture)
    mesh, fuse_s = timed(open3d.meshFromImagesKZ, args.voxel, args.trunc, 0, args.resolution,
                         args.stride, frames, intrinsic, extrinsics, weights)
    _, normals_s = timed(mesh.compute_vertex_normals)
    mesh_path = os.path.join(args.out, name + ".ply")
    written, write_s = timed(open3d.io.write_triangle_mesh, mesh_path, mesh)
    if not written:
        sys.exit("could not write " + mesh_path)
    below = piece_size(args.polish)
    (pieces, small), count_s = timed(count_small_pieces, mesh, below)

    for line in describe:
        print(line)
    print("vertices: %d" % len(mesh.vertices))
    print("triangles: %d" % len(mesh.triangles))
    print("pieces: %d, of which %d small (under %d triangles)" % (pieces, small, below))
    print("times: %s %.2f s, fuse and extract %.2f s (%.1f ms per frame), normals %.2f s, "
          "write %.2f s, count pieces %.2f s"
          % (prepared[0], prepared[1], fuse_s, 1000.0 * fuse_s / max(len(frames), 1),
             normals_s, write_s, count_s))
    print("mesh: " + mesh_path)
    polish(open3d, mesh_path, os.path.join(args.out, name + "_polished.ply"), args.polish)
    return small


def polish(open3d, mesh_path, polished, settings):
    """Runs meshpolish on `mesh_path`, echoing its stage lines; prints and
    returns (vertices, triangles, seconds) of its output, or None when the
    program is not built or wrote nothing."""
    program = os.path.join(BUILD, "bin", "meshpolish")
    if not os.access(program, os.X_OK):
        print("meshpolish: not built, skipped")
        return None
    if os.path.exists(polished):
        os.remove(polished)
    command = [program, *settings.split(), mesh_path, polished]
    run, seconds = timed(lambda: subprocess.run(command, stdout=subprocess.PIPE))
    # Progress redraws itself with \r, so a line holds every progress state and
    # then the next stage line: show the last state and that line. (Decoded by
    # hand: text mode would turn every \r into a line break.)
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        for state in [s.rstrip() for s in line.split("\r") if s.strip()][-2:]:
            print("  " + state)
    result = open3d.io.read_triangle_mesh(polished) if os.path.exists(polished) else None
    if result is None or len(result.triangles) == 0:
        print("meshpolish: wrote no mesh (%.2f s)" % seconds)
        return None
    print("meshpolish: %d vertices, %d triangles in %.2f s -> %s"
          % (len(result.vertices), len(result.triangles), seconds, polished))
    return len(result.vertices), len(result.triangles), seconds
