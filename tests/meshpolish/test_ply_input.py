"""Every PLY encoding and index layout, and every kind of input, loads to the same mesh."""
import os
import subprocess
import threading

import numpy as np
import pytest

from mesh_fixtures import border_loops, file_size_limit, mesh_ply, pentagonal_prism, ply_bytes, polish, run
from meshes import icosphere


def reference(meshpolish, tmp_path):
    _, out = polish(meshpolish, tmp_path, mesh_ply(*pentagonal_prism()))
    return (tmp_path / "out.ply").read_bytes(), out


def test_polygons_are_split_into_triangles(meshpolish, tmp_path):
    verts, faces = pentagonal_prism()
    _, out = reference(meshpolish, tmp_path)
    assert len(out["faces"]) == 2 * 3 + 5 * 2
    assert border_loops(out["faces"]) == []
    assert np.array_equal(out["points"], verts)


@pytest.mark.parametrize("fmt, coord, count_type, index_type, index_name", [
    ("binary_little_endian", "float", "uchar", "int", "vertex_indices"),
    ("binary_big_endian", "float", "uchar", "int", "vertex_indices"),
    ("binary_little_endian", "double", "uchar", "int", "vertex_indices"),
    ("binary_big_endian", "double", "uchar", "int", "vertex_indices"),
    ("ascii", "double", "int", "int", "vertex_indices"),
    ("binary_big_endian", "float", "int", "int", "vertex_indices"),
    ("binary_little_endian", "double", "uchar", "uint", "vertex_indices"),
    ("binary_big_endian", "double", "char", "short", "vertex_indices"),
    ("binary_little_endian", "float", "int", "int", "vertex_index"),
    ("ascii", "float", "ushort", "uint", "vertex_indices"),
])
def test_encodings_give_the_same_output(meshpolish, tmp_path, fmt, coord, count_type, index_type, index_name):
    expected, _ = reference(meshpolish, tmp_path)
    data = mesh_ply(*pentagonal_prism(), fmt=fmt, coord=coord, count_type=count_type,
                    index_type=index_type, index_name=index_name)
    polish(meshpolish, tmp_path, data)
    assert (tmp_path / "out.ply").read_bytes() == expected


@pytest.mark.parametrize("fmt", ["ascii", "binary_little_endian", "binary_big_endian"])
def test_unread_properties_and_elements_are_skipped(meshpolish, tmp_path, fmt):
    expected, _ = reference(meshpolish, tmp_path)
    verts, faces = pentagonal_prism()
    vprops = [("confidence", "float"), ("x", "float"), ("y", "float"), ("z", "float"),
              ("tags", ("uchar", "short")), ("weight", "double")]
    vrows = [(0.5, *map(float, v), [1, 2], 2.5) for v in verts]
    fprops = [("vertex_indices", ("uchar", "int")), ("texcoord", ("uchar", "float")), ("id", "ushort")]
    frows = [(f, [0.25] * (2 * len(f)), i) for i, f in enumerate(faces)]
    material = ("material", [("params", ("uchar", "double")), ("kind", "char")], [([1.0, 2.0, 3.0], -1)] * 2)
    data = ply_bytes(fmt, [material, ("vertex", vprops, vrows), ("face", fprops, frows)],
                     comments=["made for a test"])
    data = data.replace(b" 1.0\n", b" 1.0\nobj_info scanner 1\n", 1)
    if fmt == "ascii":
        data = data.replace(b"\n", b"\r\n")
    polish(meshpolish, tmp_path, data)
    assert (tmp_path / "out.ply").read_bytes() == expected


@pytest.mark.parametrize("fmt", ["ascii", "binary_little_endian"])
@pytest.mark.parametrize("tail", [b"\n", b"\0" * 100, b"\x1a", b"end\n", b"3 0 1 2\n"],
                         ids=["line end", "zero padding", "ctrl-z", "word", "record"])
def test_data_after_the_last_element_is_ignored(meshpolish, tmp_path, fmt, tail):
    expected, _ = reference(meshpolish, tmp_path)
    polish(meshpolish, tmp_path, mesh_ply(*pentagonal_prism(), fmt=fmt) + tail)
    assert (tmp_path / "out.ply").read_bytes() == expected


@pytest.mark.parametrize("fmt", ["ascii", "binary_big_endian"])
def test_huge_elements_without_properties_hold_nothing(meshpolish, tmp_path, fmt):
    # Elements of the largest count without properties hold no bytes: neither
    # the check nor VCGlib's reader may loop over their records.
    expected, _ = reference(meshpolish, tmp_path)
    empty = [(name, [], []) for name in ("a", "b", "c", "d")]
    data = ply_bytes(fmt, empty[:2] + [("vertex", [("x", "float"), ("y", "float"), ("z", "float")],
                                        [tuple(v) for v in pentagonal_prism()[0]]),
                                       ("face", [("vertex_indices", ("uchar", "int"))],
                                        [(f,) for f in pentagonal_prism()[1]])] + empty[2:])
    data = data.replace(b" 0\n", b" 2147483647\n", 4)
    polish(meshpolish, tmp_path, data, timeout=20)
    assert (tmp_path / "out.ply").read_bytes() == expected


def test_pipes_fifos_and_standard_input_are_read(meshpolish, tmp_path):
    expected, _ = reference(meshpolish, tmp_path)
    data = mesh_ply(*pentagonal_prism(), fmt="binary_little_endian")
    src = tmp_path / "in.ply"
    src.write_bytes(data)
    out = tmp_path / "out.ply"

    def check(args, **kwargs):
        out.unlink(missing_ok=True)
        proc = subprocess.run(args, capture_output=True, timeout=60, **kwargs)
        assert proc.returncode == 0, proc.stdout
        assert out.read_bytes() == expected

    base = [meshpolish, "0", "0", "0", "100"]
    with open(src, "rb") as f:
        check(base + ["/dev/stdin", str(out)], stdin=f)
    check(["bash", "-c", f'cat "$1" | "$2" 0 0 0 100 /dev/stdin "$3"', "-", src, meshpolish, out])
    check(["bash", "-c", f'"$2" 0 0 0 100 <(cat "$1") "$3"', "-", src, meshpolish, out])
    # A FIFO whose writer comes after the reader opened it.
    fifo = tmp_path / "fifo.ply"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(data))
    writer.start()
    check(base + [str(fifo), str(out)])
    writer.join()


def test_input_beyond_the_file_size_limit_is_read(meshpolish, tmp_path):
    # Reading writes no file: a limit on the size of written files that the
    # input exceeds and the output does not changes nothing.
    data = mesh_ply(*icosphere(3))
    _, _ = polish(meshpolish, tmp_path, data)
    expected = (tmp_path / "out.ply").read_bytes()
    limit = (len(expected) + len(data)) // 2
    assert len(expected) < limit < len(data)
    dst = tmp_path / "limited.ply"
    proc = run(meshpolish, [0, 0, 0, 100, tmp_path / "in.ply", dst], preexec_fn=file_size_limit(limit))
    assert proc.returncode == 0, proc.stdout
    assert dst.read_bytes() == expected
