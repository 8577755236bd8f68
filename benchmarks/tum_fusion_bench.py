"""Benchmark of meshFromImagesKZ on the 30 real TUM frames (run by hand).

Fuses the frames of shared/data/rgbd (640x480, weights 1 / depth^2) at 5 mm
voxels, truncation 20 mm, block resolution 16 and depth stride 4 (change with
--voxel, --trunc, ...). Every round starts fresh processes, one on all cores
and one with OMP_NUM_THREADS=1, because the first call in a process pays for
faulting in its memory. Each process prints, per call: the set-up (everything
before "Combining images", when the first frame is fused), the fusion time per
frame, the extraction time and its vertices per second, and the whole call;
for the first call also the memory the call adds above the caller's frames
(its peak resident set minus the resident set before it) and what that memory
holds. Then the standard ScalableTSDFVolume fuses the same frames (integrate
per frame, extraction). The summary gives medians over the rounds, with the
first-call/repeat ratio. Fusion and extraction are told apart by the moments
the function logs its lines, as in mesh_from_images_bench.py.

    /usr/bin/python3 benchmarks/tum_fusion_bench.py [--voxel 0.004 --trunc 0.016] [--rounds 3]

--nested runs every process with nested parallel regions enabled
(OMP_MAX_ACTIVE_LEVELS=2), as a host application may have it.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)

# Puts the built module first and the captures package on the path, and
# refuses to run without the module.
from mesh_from_images_bench import fuse_once, open3d  # noqa: E402
import captures  # noqa: E402
from captures import tum  # noqa: E402

MIB = 1024.0 * 1024.0


def status_kib(field):
    """A field of /proc/self/status in KiB (VmRSS: resident now, VmHWM: peak)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def reset_peak_rss():
    """Lets VmHWM start again from the current resident set (Linux 4.0+)."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def frame_bytes(capture):
    return sum(a.nbytes for key in ("depths", "colors", "weights") for a in capture[key])


def fuse_standard(args, inputs, capture):
    """The standard ScalableTSDFVolume over the same frames: seconds per
    integrate and for the mesh extraction."""
    frames, intrinsic, extrinsics, _ = inputs
    volume = open3d.integration.ScalableTSDFVolume(
        args.voxel, args.trunc, open3d.integration.TSDFVolumeColorType.RGB8,
        args.resolution, args.stride)
    holders = []
    for weights in capture["weights"]:
        holder = open3d.geometry.RGBDImage()
        holder.depth = open3d.geometry.Image(weights)
        holders.append(holder)
    start = time.perf_counter()
    for frame, extrinsic, holder in zip(frames, extrinsics, holders):
        volume.integrate(frame, intrinsic, extrinsic, holder)
    fused = time.perf_counter()
    mesh = volume.extract_triangle_mesh()
    end = time.perf_counter()
    return {"integrate": (fused - start) / len(frames), "extraction": end - fused,
            "vertices": len(mesh.vertices)}


def child(args):
    """One process: the calls, then the standard volume; one JSON line."""
    capture = tum.load(open3d, range(args.frames), args.data)
    inputs = captures.to_open3d(open3d, capture)
    calls = []
    for call in range(1 + args.repeat):
        if call == 0:
            reset_peak_rss()
            before = status_kib("VmRSS")
        times, vertices, triangles = fuse_once(args, inputs)
        times.update(vertices=vertices, triangles=triangles)
        if call == 0:
            times["added"] = (status_kib("VmHWM") - before) * 1024.0
        calls.append(times)
    result = {"calls": calls, "frames": len(capture["depths"]), "frame_bytes": frame_bytes(capture)}
    if not args.no_standard:
        result["standard"] = fuse_standard(args, inputs, capture)
    print(json.dumps(result))


def run_child(args, threads):
    env = dict(os.environ)
    env.pop("OMP_NUM_THREADS", None)
    env.pop("OMP_MAX_ACTIVE_LEVELS", None)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    if args.nested:
        # Nested parallel regions enabled, as a host application may have it.
        env["OMP_MAX_ACTIVE_LEVELS"] = "2"
    command = [sys.executable, os.path.abspath(__file__), "--child"] + args.passed
    out = subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def describe(label, result):
    frames = result["frames"]
    for i, c in enumerate(result["calls"]):
        line = ("  %s call %d: set-up %.3f s, fusion %.1f ms per frame, extraction %.3f s "
                "(%.2f M vertices/s), total %.3f s, %d vertices, %d triangles"
                % (label, i + 1, c["set-up"], 1000.0 * c["fusion"] / frames, c["extraction"],
                   c["vertices"] / c["extraction"] / 1e6, c["total"], c["vertices"],
                   c["triangles"]))
        if "added" in c:
            mesh = c["vertices"] * 48 + c["triangles"] * 12
            line += ("\n    memory the first call adds: %.0f MiB at its peak, the end of the mesh "
                     "walk: the voxel blocks (12 B per voxel, 48 KiB per block of 16^3, in slabs "
                     "of up to 32 MiB) and the walk's pieces; the blocks are released before the pieces are "
                     "joined into the mesh (%.0f MiB: 48 B per vertex, 12 B per triangle); the "
                     "caller's %.0f MiB of "
                     "frames are read in place, not copied"
                     % (c["added"] / MIB, mesh / MIB, result["frame_bytes"] / MIB))
        print(line)
    if "standard" in result:
        s = result["standard"]
        print("  %s ScalableTSDFVolume: integrate %.1f ms per frame, extraction %.3f s "
              "(%.2f M vertices/s)" % (label, 1000.0 * s["integrate"], s["extraction"],
                                       s["vertices"] / s["extraction"] / 1e6))


def median(values):
    return statistics.median(values)


def summary(label, results):
    first = [r["calls"][0] for r in results]
    repeats = [c for r in results for c in r["calls"][1:]]
    frames = results[0]["frames"]
    print("%s, medians over %d processes:" % (label, len(results)))
    print("  whole call: first %.3f s, repeat %.3f s, first/repeat %.2f"
          % (median(c["total"] for c in first), median(c["total"] for c in repeats),
             median(c["total"] for c in first) / median(c["total"] for c in repeats)))
    every = first + repeats
    print("  set-up %.3f s, fusion %.1f ms per frame, extraction %.3f s (%.2f M vertices/s)"
          % (median(c["set-up"] for c in every), 1000.0 * median(c["fusion"] for c in every) / frames,
             median(c["extraction"] for c in every),
             median(c["vertices"] / c["extraction"] for c in every) / 1e6))
    print("  memory the first call adds: %.0f MiB" % (median(c["added"] for c in first) / MIB))
    if "standard" in results[0]:
        print("  ScalableTSDFVolume: integrate %.1f ms per frame, extraction %.3f s"
              % (1000.0 * median(r["standard"]["integrate"] for r in results),
                 median(r["standard"]["extraction"] for r in results)))


def main():
    p = argparse.ArgumentParser(description="meshFromImagesKZ benchmark on real frames")
    p.add_argument("--data", default=tum.find_sequence())
    p.add_argument("--frames", type=int, default=tum.FRAME_COUNT)
    p.add_argument("--voxel", type=float, default=0.005)
    p.add_argument("--trunc", type=float, default=0.02)
    p.add_argument("--resolution", type=int, default=16)
    p.add_argument("--stride", type=int, default=4)
    p.add_argument("--repeat", type=int, default=2, help="calls after the first, per process")
    p.add_argument("--rounds", type=int, default=3, help="processes per thread setting")
    p.add_argument("--no-standard", action="store_true", help="skip the ScalableTSDFVolume runs")
    p.add_argument("--nested", action="store_true",
                   help="run the processes with OMP_MAX_ACTIVE_LEVELS=2 (nesting enabled)")
    p.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.data is None:
        p.error("no shared/data/%s beside %s: pass --data" % (tum.SEQUENCE, REPO))
    if args.child:
        child(args)
        return
    args.passed = [a for a in sys.argv[1:] if a != "--child"]

    print("TUM frames: %d, voxel %g, trunc %g, resolution %d, stride %d, %d cores, %s, load %s"
          % (args.frames, args.voxel, args.trunc, args.resolution, args.stride,
             os.cpu_count(), "nesting enabled" if args.nested else "default nesting",
             " ".join("%.2f" % x for x in os.getloadavg())))
    results = {"all cores": [], "one thread": []}
    for round_ in range(args.rounds):
        for label, threads in (("all cores", None), ("one thread", 1)):
            result = run_child(args, threads)
            print("round %d, %s:" % (round_ + 1, label))
            describe(label, result)
            results[label].append(result)
    for label, runs in results.items():
        summary(label, runs)
    print("load afterwards %s" % " ".join("%.2f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
