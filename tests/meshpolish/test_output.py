"""The written file: its header and records, and the vertex colours."""
import struct

import numpy as np
import pytest

from mesh_fixtures import OUTPUT_HEADER, TETRA, TETRA_FACES, mesh_ply, ply_bytes, polish


def test_header_and_records_of_a_tetrahedron(meshpolish, tmp_path):
    _, out = polish(meshpolish, tmp_path, mesh_ply(TETRA, TETRA_FACES))
    data = (tmp_path / "out.ply").read_bytes()
    header = OUTPUT_HEADER.format(v=4, f=4).encode()
    assert data.startswith(header)
    # Vertex 0: position, unit normal away from the solid, white opaque
    # colour; then face 0 with its corner count.
    vertex0 = data[len(header):len(header) + 28]
    assert vertex0[:12] == struct.pack("<3f", 0, 0, 0)
    assert np.allclose(struct.unpack("<3f", vertex0[12:24]), -np.ones(3) / np.sqrt(3), atol=1e-6)
    assert vertex0[24:] == bytes([255, 255, 255, 255])
    faces = len(header) + 4 * 28
    assert data[faces:faces + 13] == struct.pack("<B3i", 3, 0, 2, 1)
    assert np.array_equal(out["points"], TETRA)
    assert np.array_equal(out["faces"], TETRA_FACES)
    assert (out["colors"] == 255).all()


RGB = [[255, 0, 0], [0, 128, 0], [0, 0, 7], [10, 20, 30]]


def vertex_ply(props, rows):
    vrows = [tuple(p) + tuple(r) for p, r in zip(TETRA.tolist(), rows)]
    coords = [("x", "float"), ("y", "float"), ("z", "float")]
    return ply_bytes("ascii", [("vertex", coords + props, vrows),
                               ("face", [("vertex_indices", ("uchar", "int"))], [(list(f),) for f in TETRA_FACES])])


@pytest.mark.parametrize("props, rows, expected", [
    ([], [()] * 4, [[255, 255, 255, 255]] * 4),
    ([("red", "uchar"), ("green", "uchar"), ("blue", "uchar")], RGB, [c + [255] for c in RGB]),
    ([("red", "uchar"), ("green", "uchar"), ("blue", "uchar"), ("alpha", "uchar")],
     [c + [i * 60] for i, c in enumerate(RGB)], [c + [i * 60] for i, c in enumerate(RGB)]),
    ([("diffuse_red", "uchar"), ("diffuse_green", "uchar"), ("diffuse_blue", "uchar")], RGB,
     [c + [255] for c in RGB]),
    # Floating channels run from 0 to 1.
    ([("red", "float"), ("green", "double"), ("blue", "float")],
     [[1.0, 0.5, 0.0], [0.0, 1.0, 0.25], [2.0, -1.0, 1.0], [0.2, 0.4, 0.6]],
     [[255, 127, 0, 255], [0, 255, 63, 255], [255, 0, 255, 255], [51, 102, 153, 255]]),
    # Intensity is a grey shade, unless the file also has red, green and blue.
    ([("intensity", "float")], [[0.5], [1.0], [0.0], [0.1]],
     [[127] * 3 + [255], [255] * 4, [0, 0, 0, 255], [25] * 3 + [255]]),
    ([("red", "uchar"), ("green", "uchar"), ("blue", "uchar"), ("intensity", "float")],
     [c + [0.5] for c in RGB], [c + [255] for c in RGB]),
])
def test_vertex_colours_are_kept_or_white(meshpolish, tmp_path, props, rows, expected):
    _, out = polish(meshpolish, tmp_path, vertex_ply(props, rows))
    assert out["colors"].tolist() == expected
