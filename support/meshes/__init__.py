"""Meshes for the meshpolish tests and benchmarks: an icosphere, tangles of
faces over its vertices on which VCGlib's hole filler circles for ever, and a
writer of triangle meshes as binary PLY.

Scripts put this folder's parent (REPO/support) on sys.path and `import meshes`.
"""
import numpy as np


def icosphere(subdivisions=2, radius=1.0):
    """A closed sphere of `radius` with outward (counter-clockwise) faces."""
    t = (1 + 5 ** 0.5) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
             (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    verts = [np.array(v, float) / np.linalg.norm(v) for v in verts]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        cache = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                m = verts[a] + verts[b]
                verts.append(m / np.linalg.norm(m))
                cache[key] = len(verts) - 1
            return cache[key]

        new = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            new += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = new
    return np.array(verts) * radius, np.array(faces)


# Small tangles cut from random face soups over icosphere vertices. VCGlib's
# topology and border walks assume no face names a vertex twice and no edge
# joins more than two faces; on these its hole filler circles for ever.
TANGLES = {
    "repeated corners": (0, [[3, 4, 2], [3, 2, 6], [2, 4, 11], [6, 2, 10], [11, 2, 2], [5, 4, 6], [3, 5, 5],
                             [6, 10, 2]]),
    "non-manifold edges": (2, [[11, 45, 47], [22, 80, 79], [9, 81, 83], [11, 86, 45], [24, 87, 86], [86, 87, 45],
                               [34, 119, 118], [33, 120, 119], [118, 119, 120], [35, 124, 123], [34, 118, 124],
                               [123, 124, 118], [33, 147, 120], [9, 83, 115], [33, 115, 148], [83, 148, 115],
                               [33, 148, 147], [35, 150, 127], [27, 95, 150], [127, 150, 95], [24, 151, 90],
                               [35, 123, 151], [90, 151, 123], [24, 86, 152], [24, 152, 151], [27, 150, 152],
                               [151, 152, 150], [78, 95, 150], [11, 45, 47]]),
    # Its holes can all be walked, but closing one ear turns for ever.
    "ear beside non-manifold edges": (2, [[26, 155, 154], [21, 74, 73], [73, 74, 69], [27, 95, 150], [12, 72, 75],
                                          [92, 152, 86], [47, 75, 76], [76, 91, 92], [97, 154, 130], [21, 91, 76],
                                          [20, 69, 74], [27, 152, 92], [26, 93, 155], [11, 47, 76], [26, 94, 93],
                                          [26, 154, 97], [2, 97, 130], [2, 95, 97], [11, 92, 86], [12, 42, 72],
                                          [26, 96, 94], [21, 75, 74], [11, 76, 92], [127, 150, 95], [20, 70, 69],
                                          [20, 72, 66], [93, 94, 73], [66, 72, 42], [27, 150, 152], [20, 66, 65],
                                          [21, 73, 94], [2, 127, 95], [20, 65, 70]]),
}


def grid(n):
    """A flat n x n grid of vertices, one unit apart, in triangles, one
    triangle missing in the middle: a mesh of any size with one small hole."""
    y, x = np.mgrid[0:n, 0:n]
    verts = np.column_stack([x.ravel(), y.ravel(), np.zeros(n * n)])
    i = (np.arange(n - 1)[:, None] * n + np.arange(n - 1)).ravel()
    faces = np.vstack([np.column_stack([i, i + 1, i + n]), np.column_stack([i + 1, i + n + 1, i + n])])
    return verts, np.delete(faces, len(i) // 2, axis=0)


def binary_ply(verts, polygons):
    """Float vertex positions and polygons of one corner count as the bytes
    of a binary little-endian PLY file."""
    verts = np.asarray(verts, "<f4")
    polygons = np.asarray(polygons)
    head = (f"ply\nformat binary_little_endian 1.0\nelement vertex {len(verts)}\nproperty float x\n"
            f"property float y\nproperty float z\nelement face {len(polygons)}\n"
            "property list uchar int vertex_indices\nend_header\n").encode()
    records = np.zeros(len(polygons), [("n", "u1"), ("i", "<i4", polygons.shape[1])])
    records["n"], records["i"] = polygons.shape[1], polygons
    return head + verts.tobytes() + records.tobytes()


def write_binary_ply(path, verts, faces):
    """Writes binary_ply(verts, faces) to `path`."""
    with open(path, "wb") as f:
        f.write(binary_ply(verts, faces))
