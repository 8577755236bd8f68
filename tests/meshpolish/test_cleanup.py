import numpy as np
import pytest

from mesh_fixtures import TETRA, TETRA_FACES, border_loops, edge_ply, mesh_ply, polish
from meshes import icosphere


def sphere_with_floater(floater_faces=TETRA_FACES):
    verts, faces = icosphere(2)
    floater = TETRA * 0.1 + 3.0
    lonely = [[9.0, 9.0, 9.0]]  # a point no face uses
    return (np.vstack([verts, floater, lonely]),
            np.vstack([faces, floater_faces + len(verts)]), len(verts), len(faces))


@pytest.mark.parametrize("floaters, kept_floater, floater_faces", [
    (5, False, TETRA_FACES), (4, True, TETRA_FACES), (1, True, TETRA_FACES), (0, True, TETRA_FACES),
    # A face naming a vertex twice counts for its piece until the zero-area
    # pass drops it.
    (5, True, np.vstack([TETRA_FACES, [[0, 1, 1]]])),
])
def test_pieces_below_the_size_are_removed(meshpolish, tmp_path, floaters, kept_floater, floater_faces):
    verts, faces, nv, nf = sphere_with_floater(floater_faces)
    _, out = polish(meshpolish, tmp_path, mesh_ply(verts, faces), floaters=floaters)
    assert len(out["faces"]) == nf + (4 if kept_floater else 0)
    assert len(out["points"]) == nv + (4 if kept_floater else 0)
    assert np.abs(out["points"]).max() < (4 if kept_floater else 1.01)


def test_zero_area_faces_and_exact_duplicate_vertices_are_gone(meshpolish, tmp_path):
    verts, faces = icosphere(2)
    nv, nf = len(verts), len(faces)
    # Exact copies of the first 20 vertices, used by the faces that held
    # vertices 0..19 as their first corner.
    copies = verts[:20].copy()
    faces = faces.copy()
    for i, f in enumerate(faces):
        if f[0] < 20:
            faces[i, 0] = nv + f[0]
    # Two zero-area faces: collinear points, and three equal points.
    flat = np.array([[2, 0, 0], [4, 0, 0], [3, 0, 0], [5, 5, 5], [5, 5, 5], [5, 5, 5]], float)
    flat_faces = np.arange(6).reshape(2, 3) + nv + 20
    _, out = polish(meshpolish, tmp_path,
                    mesh_ply(np.vstack([verts, copies, flat]), np.vstack([faces, flat_faces])))
    assert len(out["faces"]) == nf
    assert len(out["points"]) == nv
    assert len(np.unique(out["points"], axis=0)) == nv
    assert border_loops(out["faces"]) == []


def test_input_without_faces_gives_an_empty_mesh(meshpolish, tmp_path):
    proc, out = polish(meshpolish, tmp_path, mesh_ply(icosphere(1)[0], []), holes=10, smooth=2, percent=50)
    assert len(out["points"]) == 0 and len(out["faces"]) == 0


# Edge elements carry nothing the program keeps: they neither keep a vertex
# in use nor add one.
EDGE_CASES = {
    "edges only": (TETRA, [], [(0, 1), (1, 2), (2, 3)], 0),
    "triangle and an edge to a loose point": (TETRA, [(0, 1, 2)], [(2, 3)], 3),
}


@pytest.mark.parametrize("case", EDGE_CASES)
def test_edge_elements_keep_no_vertex(meshpolish, tmp_path, case):
    verts, faces, edges, kept = EDGE_CASES[case]
    _, out = polish(meshpolish, tmp_path, edge_ply(verts, faces, edges))
    assert len(out["points"]) == kept and len(out["faces"]) == len(faces)
