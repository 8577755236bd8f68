import numpy as np
import pytest

from mesh_fixtures import border_loops, mesh_ply, polish
from meshes import TANGLES, icosphere


def reports(positions):
    return "".join(f"str: Closing Holes {p}%\r" for p in positions).encode()


def sphere_with_two_holes():
    """A sphere missing one vertex fan (a small hole) and a polar cap (a large one)."""
    verts, faces = icosphere(3)
    fan = (faces == 0).any(axis=1)  # vertex 0 lies on the equator, far from the cap
    cap = (verts[faces][:, :, 2] > 0.75).all(axis=1)
    kept = faces[~fan & ~cap]
    small, large = border_loops(faces[fan]), border_loops(faces[cap])
    assert len(small) == len(large) == 1 and small[0] < large[0]
    return verts, kept, small[0], large[0]


def test_small_hole_is_closed_and_large_one_kept(meshpolish, tmp_path):
    verts, faces, small, large = sphere_with_two_holes()
    assert sorted(border_loops(faces)) == sorted([small, large])
    proc, out = polish(meshpolish, tmp_path, mesh_ply(verts, faces), holes=small + 1)
    assert reports([5, 10]) in proc.stdout
    assert border_loops(out["faces"]) == [large]
    # Ear cutting closes a k-edge hole with k - 2 triangles.
    assert len(out["faces"]) == len(faces) + small - 2


def test_without_hole_size_nothing_is_reported_or_closed(meshpolish, tmp_path):
    verts, faces, small, large = sphere_with_two_holes()
    proc, out = polish(meshpolish, tmp_path, mesh_ply(verts, faces), holes=0)
    assert b"str: " not in proc.stdout and b"close holes" not in proc.stdout
    assert sorted(border_loops(out["faces"])) == sorted([small, large])


@pytest.mark.parametrize("max_hole, closed", [(3, False), (4, True)])
def test_every_hole_is_reported_filled_or_not(meshpolish, tmp_path, max_hole, closed):
    # Twelve one-triangle holes with no vertex in common: the positions run
    # 10 * k / 12 in integer steps, starting at 0.
    verts, faces = icosphere(2)
    removed, used = [], set()
    for i, f in enumerate(faces):
        if len(removed) < 12 and not used & set(f):
            removed.append(i)
            used |= set(f)
    kept = np.delete(faces, removed, axis=0)
    proc, out = polish(meshpolish, tmp_path, mesh_ply(verts, kept), holes=max_hole)
    assert reports([10 * k // 12 for k in range(1, 13)]) in proc.stdout
    assert border_loops(out["faces"]) == ([] if closed else [3] * 12)


def test_hole_beside_a_duplicated_face_is_reported_and_closed(meshpolish, tmp_path):
    # A five-edge hole; one face touching its rim at a corner is there twice,
    # so the edges of that face join three faces each.
    verts, faces = icosphere(2)
    fan = (faces == 0).any(axis=1)
    ring = set(faces[fan].ravel()) - {0}
    kept = faces[~fan]
    assert len(ring & set(kept[1])) == 1
    data = mesh_ply(verts, np.vstack([kept, kept[1]]))
    proc, out = polish(meshpolish, tmp_path, data, holes=6)
    assert reports([10]) in proc.stdout
    assert border_loops(out["faces"]) == []
    assert len(out["faces"]) == len(kept) + 1 + 3


def test_hole_beside_a_non_manifold_edge_is_reported_and_closed(meshpolish, tmp_path):
    # A disc of six triangles around vertex 0 and one more triangle on the
    # spoke 0-5, which then joins three faces; the disc's rim is the hole.
    a = np.pi / 3 * np.arange(6)
    ring = np.column_stack([np.cos(a), np.sin(a), np.zeros(6)])
    verts = np.vstack([[0, 0, 0], ring, ring[4] / 2 + [0, 0, 0.7]])
    faces = [[0, i, i % 6 + 1] for i in range(1, 7)] + [[0, 5, 7]]
    proc, out = polish(meshpolish, tmp_path, mesh_ply(verts, faces), holes=30)
    assert reports([10]) in proc.stdout
    # Four triangles close the rim; the extra triangle's two free edges stay.
    assert len(out["faces"]) == 7 + 4
    assert border_loops(out["faces"]) == [3]


@pytest.mark.parametrize("tangle", TANGLES)
def test_tangled_faces_leave_the_other_holes_to_be_closed(meshpolish, tmp_path, tangle):
    subdivisions, knot = TANGLES[tangle]
    knot_verts, _ = icosphere(subdivisions)
    verts, faces = icosphere(1)
    sphere = np.delete(faces, 0, axis=0)  # a one-triangle hole
    data = mesh_ply(np.vstack([verts, knot_verts + 5]), np.vstack([sphere, np.array(knot) + len(verts)]))
    proc, out = polish(meshpolish, tmp_path, data, holes=1000, floaters=2, smooth=3, percent=100, timeout=30)
    near = (np.abs(out["points"]) < 2).all(axis=1)
    on_sphere = near[out["faces"]].all(axis=1)
    assert border_loops(out["faces"][on_sphere]) == []
