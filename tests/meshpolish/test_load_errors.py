"""Unreadable, malformed or unsafe input ends with the load error and status 1."""
import os
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from mesh_fixtures import (MiB, SANITIZER_ENV, TETRA, TETRA_FACES, address_space_limit, edge_ply, mesh_ply,
                           pentagonal_prism, ply_bytes, run, write)
from meshes import TANGLES, icosphere

FACES = TETRA_FACES.tolist()
ASCII = mesh_ply(TETRA, FACES)
BINARY = mesh_ply(TETRA, FACES, fmt="binary_little_endian")
COORDS = [("x", "float"), ("y", "float"), ("z", "float")]


def with_faces(faces, fmt="ascii", count_type="uchar", index_type="int"):
    return mesh_ply(TETRA, faces, fmt=fmt, count_type=count_type, index_type=index_type)


def elements(fmt, *extra, comments=()):
    base = [("vertex", COORDS, [tuple(map(float, v)) for v in TETRA]),
            ("face", [("vertex_indices", ("uchar", "int"))], [(f,) for f in FACES])]
    return ply_bytes(fmt, base + list(extra), comments=comments)


def vertex_values(fmt, props, values):
    """The tetrahedron with one more value (or tuple of values) per vertex."""
    rows = [tuple(map(float, v)) + (x if isinstance(x, tuple) else (x,)) for v, x in zip(TETRA, values)]
    return ply_bytes(fmt, [("vertex", COORDS + props, rows),
                           ("face", [("vertex_indices", ("uchar", "int"))], [(f,) for f in FACES])])


MALFORMED = {
    "empty file": b"",
    "not a PLY file": b"solid cube\nfacet normal 0 0 1\n",
    "header without end": ASCII[:ASCII.index(b"end_header")],
    "element without count": ASCII.replace(b"element vertex 4", b"element vertex"),
    "negative count": ASCII.replace(b"element vertex 4", b"element vertex -4"),
    "count beyond int": BINARY.replace(b"element face 4", b"element face 99999999999"),
    "absurd count": BINARY.replace(b"element vertex 4", b"element vertex 2000000000"),
    "unknown type": ASCII.replace(b"property float y", b"property real y"),
    "property before element": ASCII.replace(b"format ascii 1.0\n", b"format ascii 1.0\nproperty int q\n"),
    "integer coordinates": ASCII.replace(b"property float z", b"property int z"),
    "no vertex element": ply_bytes("ascii", [("face", [("vertex_indices", ("uchar", "int"))], [([0, 1, 2],)])]),
    "repeated element": ASCII.replace(b"element face", b"element vertex 0\nelement face"),
    "header line too long": ASCII.replace(b"format ascii 1.0\n", b"format ascii 1.0\ncomment " + b"x" * 600 + b"\n"),
    "NUL byte in header": ASCII.replace(b"comment", b"").replace(b"property float x", b"property float x\0"),
    "texture name with <this>": elements("ascii", comments=["TextureFile <this>.png"]),
    "truncated binary body": BINARY[:-5],
    "truncated ASCII body": ASCII[:ASCII.rindex(b"3 ")],
    "garbage token": ASCII.replace(b"1.0 0.0 0.0", b"1.0 0.0x 0.0"),
    "index equal to the vertex count": with_faces(FACES[:3] + [[1, 2, 4]]),
    "negative index": with_faces(FACES[:3] + [[1, -1, 3]], fmt="binary_big_endian"),
    "face with two corners": with_faces(FACES + [[0, 1]]),
    "polygon of 300 corners": with_faces(FACES + [list(range(4)) * 75], fmt="binary_little_endian",
                                         count_type="int"),
    "list count of float type": ASCII.replace(b"list uchar int", b"list float int"),
    "face without index list": ASCII.replace(b"property list uchar int vertex_indices", b"property uchar red"),
    "int-counted uint indices in binary": with_faces(FACES, fmt="binary_little_endian", count_type="int",
                                                     index_type="uint"),
    "unskippable binary list": elements("binary_little_endian", ("note", [("v", ("int", "float"))], [([1.0],)])),
    "face before vertex": ply_bytes("ascii", [("face", [("vertex_indices", ("uchar", "int"))], [([0, 1, 2],)]),
                                              ("vertex", COORDS, [(0.0, 0.0, 0.0)] * 3)]),
    "strip corner out of range": ply_bytes("ascii", [("vertex", COORDS, [(0.0, 0.0, 0.0)] * 4),
                                                     ("tristrips", [("vertex_indices", ("int", "int"))],
                                                      [([0, 1, 2, 9],)])]),
    "range grid of the wrong size": ply_bytes("ascii", [("vertex", COORDS, [(0.0, 0.0, 0.0)] * 4),
                                                        ("range_grid", [("vertex_indices", ("uchar", "int"))],
                                                         [([0],), ([1],), ([2],), ([3],)])],
                                              comments=["num_cols 2", "num_rows 3"]),
}


def check_refused(binary, tmp_path, src, dst=None, **kwargs):
    dst = dst or tmp_path / "out.ply"
    proc = run(binary, [10, 10, 1, 50, src, dst], **kwargs)
    assert proc.returncode == 1
    assert proc.stdout.endswith(f"\n\nPost process: Load\nError reading file  {src}\n".encode())
    assert not dst.exists()
    return proc


@pytest.mark.parametrize("case", MALFORMED)
def test_malformed_input_is_refused(meshpolish, tmp_path, case):
    check_refused(meshpolish, tmp_path, write(tmp_path / "in.ply", MALFORMED[case]))


def test_missing_file_and_directory_are_refused(meshpolish, tmp_path):
    check_refused(meshpolish, tmp_path, str(tmp_path / "missing.ply"))
    os.mkdir(tmp_path / "dir.ply")
    check_refused(meshpolish, tmp_path, str(tmp_path / "dir.ply"))


CHUNK = 1 << 16


def endless(first, then):
    yield first
    while True:
        yield then


# Inputs that never end, or end only after far more than their first bytes.
STREAMS = {
    "zeros": lambda: endless(b"", bytes(CHUNK)),
    "random bytes": lambda: endless(b"", np.random.default_rng(1).bytes(CHUNK)),
    "yes": lambda: endless(b"", b"y\n" * (CHUNK // 2)),
    "endless comments": lambda: endless(b"ply\nformat ascii 1.0\n", b"comment scanned by hand\n" * 2000),
    "header without vertices": lambda: endless(
        b"ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
        b"end_header\n", bytes(CHUNK)),
}


@pytest.mark.parametrize("stream", STREAMS)
def test_input_that_cannot_be_ply_is_refused_before_its_end(meshpolish, tmp_path, stream):
    # Far more is offered on standard input than the program may read: it
    # must refuse after the longest header it takes and what the pipe holds.
    proc = subprocess.Popen([meshpolish, "0", "0", "0", "100", "/dev/stdin", str(tmp_path / "out.ply")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    taken = 0

    def feed():
        nonlocal taken
        try:
            for chunk in STREAMS[stream]():
                if taken >= 256 * MiB:
                    break
                view = memoryview(chunk)
                while view:
                    n = os.write(proc.stdin.fileno(), view)
                    taken, view = taken + n, view[n:]
        except BrokenPipeError:
            pass
        proc.stdin.close()

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        out = proc.stdout.read()
        assert proc.wait(timeout=60) == 1
    finally:
        proc.kill()
        feeder.join()
    assert out.endswith(b"Post process: Load\nError reading file  /dev/stdin\n")
    assert taken < 4 * MiB
    assert not (tmp_path / "out.ply").exists()


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom"])
def test_endless_devices_are_refused(meshpolish, tmp_path, device):
    # The address-space limit keeps a regression from taking the machine's
    # memory before it fails.
    check_refused(meshpolish, tmp_path, device, preexec_fn=address_space_limit(1024), timeout=60)


def test_sparse_file_of_zeros_is_refused_with_little_read(meshpolish, tmp_path):
    path = tmp_path / "zeros.ply"
    with open(path, "wb") as f:
        f.truncate(2 << 30)
    proc = subprocess.Popen([meshpolish, "0", "0", "0", "100", str(path), str(tmp_path / "out.ply")],
                            stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 1
    assert out.endswith(f"Error reading file  {path}\n".encode())
    assert usage.ru_maxrss < 256 * 1024  # kilobytes: the program never held the file


def test_malformed_and_unusual_input_under_sanitizers(meshpolish_asan, tmp_path):
    # Accepted input that takes the importer's rarer paths or the
    # pipeline's mended ones, with the arguments to run it with.
    verts, faces = pentagonal_prism()
    sphere, sphere_faces = icosphere(1)
    far = sphere.copy()
    far[4, 1] = 1e38  # drives a deep decimation to a stale, then empty heap
    tetra = [tuple(map(float, v)) for v in TETRA]
    accepted = [
        (mesh_ply(verts, faces, fmt="binary_big_endian", coord="double", count_type="int"), [10, 10, 1, 50]),
        (mesh_ply(verts, faces, fmt="ascii", count_type="ushort", index_type="uint"), [10, 10, 1, 50]),
        (elements("binary_little_endian", ("note", [("v", ("uchar", "double"))], [([1.0] * 64,)])), [10, 10, 1, 50]),
        (ply_bytes("binary_big_endian", [("vertex", COORDS, tetra),
                                         ("tristrips", [("vertex_indices", ("int", "int"))],
                                          [([0, 1, 2, 3, -1, 3, 2, 1],)])]), [10, 10, 1, 50]),
        (ply_bytes("ascii", [("vertex", COORDS, tetra),
                             ("range_grid", [("vertex_indices", ("uchar", "int"))], [([0],), ([1],), ([2],), ([3],)])],
                   comments=["num_cols 2", "num_rows 2"]), [10, 10, 1, 50]),
        (mesh_ply(sphere, []), [10, 10, 1, 50]),
        (mesh_ply(far, sphere_faces), [0, 0, 1, 0]),
        # A zero-area face between two others: the compaction must not remap
        # their adjacency through it (Clang's UBSan sees that, GCC's not).
        (mesh_ply([[0, 0, 0], [1, 0, 0], [2, 0, 0], [1, 1, 0]], [[0, 2, 1], [0, 1, 3], [1, 2, 3]]), [0, 0, 0, 100]),
        # Edges whose placeholder vertex the decimation deletes.
        (edge_ply(sphere, sphere_faces, [(0, 5), (5, 9), (9, 0)]), [0, 0, 0, 10]),
        # Colours that have no byte value; data after the last element.
        (vertex_values("ascii", [("intensity", "float")], [float("nan"), float("inf"), -float("inf"), 0.5]),
         [0, 0, 0, 100]),
        (vertex_values("binary_big_endian", [("intensity", "float")], [float("nan")] * 4) + b"\0\0",
         [0, 0, 0, 100]),
        (vertex_values("binary_little_endian", [("red", "float"), ("green", "double"), ("blue", "uchar")],
                       [(float("nan"), float("-inf"), 3)] * 4), [0, 0, 0, 100]),
    ] + [(mesh_ply(icosphere(sub)[0], knot), args) for sub, knot in TANGLES.values()
         # With and without hole closing, which drops faces that name a
         # vertex twice; otherwise they reach the decimation's merging pass.
         for args in ([1000, 2, 3, 50], [0, 2, 3, 0])]

    def refused(item):
        i, data = item
        proc = check_refused(meshpolish_asan, tmp_path, write(tmp_path / f"bad{i}.ply", data),
                             dst=tmp_path / f"bad{i}.out.ply", env=SANITIZER_ENV)
        assert b"Sanitizer" not in proc.stderr and b"runtime error" not in proc.stderr

    def loaded(item):
        i, (data, args) = item
        src, dst = write(tmp_path / f"ok{i}.ply", data), tmp_path / f"ok{i}.out.ply"
        proc = run(meshpolish_asan, [*args, src, dst], env=SANITIZER_ENV)
        assert proc.returncode == 0, proc.stderr.decode()[-2000:]
        assert dst.exists()

    # Sanitized runs start slowly; they run side by side.
    with ThreadPoolExecutor(8) as pool:
        list(pool.map(refused, enumerate(MALFORMED.values())))
        list(pool.map(loaded, enumerate(accepted)))
