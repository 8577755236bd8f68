"""Every PLY encoding and index layout loads to the same mesh."""
import numpy as np
import pytest

from mesh_fixtures import border_loops, mesh_ply, ply_bytes, polish


def pentagonal_prism():
    """Two pentagons and five quads; coordinates exact in single precision."""
    a = 2 * np.pi * np.arange(5) / 5
    ring = np.column_stack([np.cos(a), np.sin(a)]).astype(np.float32).astype(float)
    verts = np.vstack([np.column_stack([ring, np.zeros(5)]), np.column_stack([ring, np.full(5, 0.75)])])
    faces = [[4, 3, 2, 1, 0], [5, 6, 7, 8, 9]] + [[k, (k + 1) % 5, 5 + (k + 1) % 5, 5 + k] for k in range(5)]
    return verts, faces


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
