"""Memory of ScalableTSDFVolume blocks (run by hand): what small volumes cost,
and what reset() and the end of a copy give back.

Every figure comes from a fresh process (--rounds of them, medians printed):
- small volumes: 200 volumes holding a few blocks of 4^3 voxels each (a
  narrow 8x8 frame of a plane at 1 cm voxels reaches 8): the resident memory
  they add; and how many such volumes fit under a 4 GiB address-space cap
  (counting stops at 2000);
- reset: three 640x480 frames of the synthetic capture at 5 mm voxels into
  one volume: the resident memory they add, and what of it stays after
  reset();
- copy: a copy of that volume fusing the three frames 5 m aside, in blocks of
  its own: the resident memory it adds, and what of it stays after `del`
  while the source lives.

    /usr/bin/python3 benchmarks/volume_memory_bench.py [--rounds 3]

PROJECT_BUILD_DIR chooses the build whose module is measured.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
MIB = 1024.0 * 1024.0
CAP = 4 << 30
FIT_LIMIT = 2000


def status(field):
    """A field of /proc/self/status in bytes (VmRSS: resident now)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def load():
    sys.path.insert(0, os.path.join(BUILD, "python"))
    sys.path.insert(0, os.path.join(REPO, "support"))
    import open3d
    if not hasattr(open3d, "integration"):
        sys.exit("open3d was not found in %s: run scripts/build.sh first"
                 % os.path.join(BUILD, "python"))
    return open3d


def small_frame(o3d, np):
    """A narrow 8x8 camera facing a plane at 0.5: 8 blocks of 4^3 1 cm voxels."""
    image = o3d.geometry.RGBDImage()
    image.depth = o3d.geometry.Image(np.full((8, 8), 0.5, np.float32))
    image.color = o3d.geometry.Image(np.full((8, 8, 3), 120, np.uint8))
    weights = o3d.geometry.RGBDImage()
    weights.depth = o3d.geometry.Image(np.ones((8, 8), np.float32))
    return dict(image=image,
                intrinsic=o3d.camera.PinholeCameraIntrinsic(8, 8, 100.0, 100.0, 3.5, 3.5),
                extrinsic=np.eye(4), weights=weights)


def small_volume(o3d, frame):
    volume = o3d.integration.ScalableTSDFVolume(
        0.01, 0.02, o3d.integration.TSDFVolumeColorType.RGB8, 4, 1)
    volume.integrate(**frame)
    return volume


def case_small(count):
    import numpy as np
    o3d = load()
    frame = small_frame(o3d, np)
    small_volume(o3d, frame)  # threads and first allocations before measuring
    start = status("VmRSS")
    volumes = [small_volume(o3d, frame) for _ in range(count)]
    points = np.asarray(volumes[0].extract_voxel_point_cloud().points)
    blocks = len(np.unique(np.floor(points / 0.04).astype(int), axis=0))
    return {"added": status("VmRSS") - start, "blocks": blocks}


def case_fit():
    import numpy as np
    o3d = load()
    frame = small_frame(o3d, np)
    resource.setrlimit(resource.RLIMIT_AS, (CAP, resource.getrlimit(resource.RLIMIT_AS)[1]))
    volumes = []
    try:
        while len(volumes) < FIT_LIMIT:
            volumes.append(small_volume(o3d, frame))
    except MemoryError:
        pass
    return {"fit": len(volumes)}


def capture_volume(o3d, np):
    import captures
    from captures import synthetic
    capture = synthetic.make_capture(640, 480, 3)
    frames, intrinsic, extrinsics, _ = captures.to_open3d(o3d, capture)
    holders = []
    for w in capture["weights"]:
        holder = o3d.geometry.RGBDImage()
        holder.depth = o3d.geometry.Image(w)
        holders.append(holder)

    def fuse(volume, shift=0.0):
        for frame, extrinsic, holder in zip(frames, extrinsics, holders):
            extrinsic = extrinsic.copy()
            extrinsic[0, 3] -= shift
            volume.integrate(frame, intrinsic, extrinsic, holder)

    volume = o3d.integration.ScalableTSDFVolume(
        0.005, 0.02, o3d.integration.TSDFVolumeColorType.RGB8, 16, 4)
    return volume, fuse


def case_reset():
    import numpy as np
    o3d = load()
    volume, fuse = capture_volume(o3d, np)
    start = status("VmRSS")
    fuse(volume)
    fused = status("VmRSS")
    volume.reset()
    return {"added": fused - start, "kept": status("VmRSS") - start}


def case_copy():
    import numpy as np
    o3d = load()
    volume, fuse = capture_volume(o3d, np)
    fuse(volume)
    start = status("VmRSS")
    copy = o3d.integration.ScalableTSDFVolume(volume)
    fuse(copy, shift=5.0)
    grown = status("VmRSS")
    del copy
    return {"added": grown - start, "kept": status("VmRSS") - start}


CASES = {
    "small": lambda: case_small(200),
    "fit": case_fit,
    "reset": case_reset,
    "copy": case_copy,
}


def run_child(case):
    command = [sys.executable, os.path.abspath(__file__), "--child", case]
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser(description="block memory of ScalableTSDFVolume")
    p.add_argument("--rounds", type=int, default=3, help="processes per case")
    p.add_argument("--child", choices=sorted(CASES), help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.child:
        print(json.dumps(CASES[args.child]()))
        return

    print("build %s, load %s" % (BUILD, " ".join("%.2f" % x for x in os.getloadavg())))
    results = {case: [] for case in CASES}
    for _ in range(args.rounds):
        for case in CASES:
            results[case].append(run_child(case))
    med = lambda case, key: statistics.median(r[key] for r in results[case])  # noqa: E731
    print("200 volumes of a few blocks of 4^3 voxels (%d with observed voxels) each: add %.1f MiB"
          % (results["small"][0]["blocks"], med("small", "added") / MIB))
    print("such volumes under a 4 GiB address-space cap: %d%s"
          % (med("fit", "fit"), " (the most counted)" if med("fit", "fit") >= FIT_LIMIT else ""))
    print("three 640x480 frames at 5 mm: add %.0f MiB; after reset() %.0f MiB stay"
          % (med("reset", "added") / MIB, med("reset", "kept") / MIB))
    print("a copy fusing them 5 m aside: adds %.0f MiB; after del %.0f MiB stay"
          % (med("copy", "added") / MIB, med("copy", "kept") / MIB))
    print("load afterwards %s" % " ".join("%.2f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
