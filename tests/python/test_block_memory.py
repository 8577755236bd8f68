"""Block memory of ScalableTSDFVolume: a frame refused memory for its blocks
leaves the volume as it was, small volumes cost little address space, and
reset() or the end of a copy gives block memory back. Each case runs in a
fresh interpreter under a time limit (and, where it says so, an address-space
cap), so that a crash or a hang fails the test alone and the memory figures
are the case's own."""
import json
import os

import pytest

import captures
from child_process import run_python

SUPPORT = os.path.dirname(os.path.dirname(os.path.abspath(captures.__file__)))

PRELUDE = """
import json, os, resource
os.environ["OMP_NUM_THREADS"] = "%d"
import numpy as np
import open3d
I = open3d.integration
G = open3d.geometry
MIB = 1 << 20

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

def rgbd(depth, color):
    image = G.RGBDImage()
    image.depth = G.Image(np.ascontiguousarray(depth, np.float32))
    image.color = G.Image(np.ascontiguousarray(color, np.uint8))
    return image

def frame(depth, color, weights, intrinsic, extrinsic=None):
    return dict(image=rgbd(depth, color), intrinsic=intrinsic,
                extrinsic=np.eye(4) if extrinsic is None else extrinsic,
                weights=rgbd(weights, color))

def sorted_rows(*arrays):
    rows = np.hstack([np.asarray(a) for a in arrays])
    return rows[np.lexsort(rows.T[::-1])] if len(rows) else rows

def voxel_cloud(volume):
    cloud = volume.extract_voxel_point_cloud()
    return sorted_rows(cloud.points, cloud.colors)

def surface(volume):
    cloud = volume.extract_point_cloud()
    return sorted_rows(cloud.points, cloud.colors, cloud.normals)
"""


def run_case(code, threads=1, timeout=300):
    child = run_python(PRELUDE % threads + code, timeout=timeout, path=SUPPORT)
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout.strip().splitlines()[-1])


# A 48x48 camera of focal length 16 at the origin facing a plane: blocks of
# 16 voxels of 1 cm, 20 x 20 of them in two layers; the top quarter of the
# image reaches 240 of them.
PLANES = """
camera = open3d.camera.PinholeCameraIntrinsic(48, 48, 16.0, 16.0, 23.5, 23.5)
color = np.full((48, 48, 3), 120, np.uint8)
def plane(depth, rows=48):
    d = np.zeros((48, 48), np.float32)
    d[:rows] = depth
    return frame(d, color, np.ones((48, 48), np.float32), camera)
def volume():
    return I.ScalableTSDFVolume(0.01, 0.04, I.TSDFVolumeColorType.RGB8, 16, 1)
"""


@pytest.mark.parametrize("threads", [1, 8])
def test_frame_refused_memory_for_its_blocks_leaves_the_volume_as_it_was(threads):
    # The wide frame needs 560 new blocks (105 MiB) under a cap of 16 MiB more
    # than the process holds; it lies 1 cm off the small plane, so fusing it
    # into the blocks held before would change their voxels.
    result = run_case(PLANES + """
small, wide = plane(0.98, rows=12), plane(0.99)
v = volume()
v.integrate(**small)
v.integrate(**small)
before = voxel_cloud(v)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + 16 * MIB, hard))
try:
    v.integrate(**wide)
    outcome = "fused"
except MemoryError:
    outcome = "MemoryError"
finally:
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
unchanged = np.array_equal(voxel_cloud(v), before)
v.integrate(**wide)
clean = volume()
for f in (small, small, wide):
    clean.integrate(**f)
print(json.dumps(dict(outcome=outcome, unchanged=unchanged, points=len(before),
                      retry_voxels=np.array_equal(voxel_cloud(v), voxel_cloud(clean)),
                      retry_surface=np.array_equal(surface(v), surface(clean)))))
""", threads=threads)
    assert result["points"] > 0
    assert result == dict(outcome="MemoryError", unchanged=True, points=result["points"],
                          retry_voxels=True, retry_surface=True)


def test_a_thousand_small_volumes_fit_in_4_gib():
    # Each volume holds 8 blocks of 4^3 voxels.
    result = run_case("""
camera = open3d.camera.PinholeCameraIntrinsic(8, 8, 100.0, 100.0, 3.5, 3.5)
small = frame(np.full((8, 8), 0.5), np.full((8, 8, 3), 120, np.uint8),
              np.ones((8, 8), np.float32), camera)
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
volumes = []
try:
    while len(volumes) < 1000:
        v = I.ScalableTSDFVolume(0.01, 0.02, I.TSDFVolumeColorType.RGB8, 4, 1)
        v.integrate(**small)
        volumes.append(v)
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError"
print(json.dumps(dict(outcome=outcome, volumes=len(volumes),
                      points=len(volumes[0].extract_voxel_point_cloud().points))))
""")
    assert result["points"] > 0
    assert (result["outcome"], result["volumes"]) == ("ok", 1000)


# Three frames of the synthetic 640x480 capture at 1 cm voxels.
CAPTURE = """
import captures
from captures import synthetic
capture = synthetic.make_capture(640, 480, 3)
frames, camera, extrinsics, _ = captures.to_open3d(open3d, capture)
weights = [rgbd(w, c) for w, c in zip(capture["weights"], capture["colors"])]
def fuse(v, shift=0.0):
    for f, e, w in zip(frames, extrinsics, weights):
        e = e.copy()
        e[0, 3] -= shift
        v.integrate(f, camera, e, w)
def volume():
    return I.ScalableTSDFVolume(0.01, 0.04, I.TSDFVolumeColorType.RGB8, 16, 4)
"""


def test_reset_gives_the_block_memory_back():
    result = run_case(CAPTURE + """
v = volume()
start = status("VmRSS")
fuse(v)
full = status("VmRSS")
v.reset()
print(json.dumps(dict(fused=full - start, after_reset=status("VmRSS") - start)))
""")
    assert result["fused"] > 20 << 20
    assert result["after_reset"] < result["fused"] / 10


def test_a_deleted_copy_gives_its_own_blocks_back_while_the_source_lives():
    # The copy shares the source's blocks and makes blocks of its own five
    # metres aside, where the source has none.
    result = run_case(CAPTURE + """
source = volume()
fuse(source)
before = surface(source)
start = status("VmRSS")
copy = I.ScalableTSDFVolume(source)
fuse(copy, shift=5.0)
grown = status("VmRSS")
del copy
print(json.dumps(dict(grown=grown - start, after_del=status("VmRSS") - start,
                      source_unchanged=np.array_equal(surface(source), before))))
""")
    assert result["grown"] > 20 << 20
    assert result["after_del"] < result["grown"] / 10
    assert result["source_unchanged"]
