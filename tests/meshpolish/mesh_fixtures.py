"""PLY writing, running the program, output parsing and small synthetic meshes for the meshpolish tests
(the meshes the benchmarks use too are in support/meshes)."""
import os
import resource
import signal
import struct
import subprocess

import numpy as np

PACK = {"char": "b", "uchar": "B", "short": "h", "ushort": "H", "int": "i",
        "uint": "I", "float": "f", "double": "d"}

OUTPUT_HEADER = (
    "ply\nformat binary_little_endian 1.0\ncomment VCGLIB generated\n"
    "element vertex {v}\n"
    "property float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
    "element face {f}\nproperty list uchar int vertex_indices\nend_header\n")


def ply_bytes(fmt, elements, comments=()):
    """Encodes a PLY file.

    elements: (name, properties, rows); a property is (name, type) or
    (name, (count_type, item_type)) for a list; a row holds one value per
    property, a sequence for a list.
    """
    head = ["ply", f"format {fmt} 1.0"] + [f"comment {c}" for c in comments]
    for name, props, rows in elements:
        head.append(f"element {name} {len(rows)}")
        for pname, ptype in props:
            if isinstance(ptype, tuple):
                head.append(f"property list {ptype[0]} {ptype[1]} {pname}")
            else:
                head.append(f"property {ptype} {pname}")
    head.append("end_header")
    out = bytearray(("\n".join(head) + "\n").encode())
    order = ">" if fmt == "binary_big_endian" else "<"
    for _, props, rows in elements:
        for row in rows:
            if fmt == "ascii":
                words = []
                for (_, ptype), value in zip(props, row):
                    if isinstance(ptype, tuple):
                        words += [str(len(value))] + [repr(x) for x in value]
                    else:
                        words.append(repr(value))
                out += (" ".join(words) + "\n").encode()
                continue
            for (_, ptype), value in zip(props, row):
                if isinstance(ptype, tuple):
                    out += struct.pack(order + PACK[ptype[0]], len(value))
                    out += struct.pack(order + PACK[ptype[1]] * len(value), *value)
                else:
                    out += struct.pack(order + PACK[ptype], value)
    return bytes(out)


def mesh_ply(vertices, faces, fmt="ascii", coord="float", colors=None, color_type="uchar",
             count_type="uchar", index_type="int", index_name="vertex_indices"):
    """A vertex/face PLY; colors is an (N, 3 or 4) array written as red, green, blue[, alpha]."""
    props = [("x", coord), ("y", coord), ("z", coord)]
    rows = [tuple(float(c) for c in v) for v in np.asarray(vertices, dtype=float)]
    if colors is not None:
        colors = np.asarray(colors)
        names = ["red", "green", "blue", "alpha"][:colors.shape[1]]
        props += [(n, color_type) for n in names]
        cast = float if color_type in ("float", "double") else int
        rows = [r + tuple(cast(c) for c in col) for r, col in zip(rows, colors)]
    face_rows = [([int(i) for i in f],) for f in faces]
    return ply_bytes(fmt, [("vertex", props, rows),
                           ("face", [(index_name, (count_type, index_type))], face_rows)])


def edge_ply(verts, faces, edges):
    """An ASCII PLY with an edge element after the faces."""
    xyz = [("x", "float"), ("y", "float"), ("z", "float")]
    return ply_bytes("ascii", [("vertex", xyz, [tuple(map(float, v)) for v in verts]),
                               ("face", [("vertex_indices", ("uchar", "int"))], [(list(f),) for f in faces]),
                               ("edge", [("vertex1", "int"), ("vertex2", "int")], [tuple(e) for e in edges])])


def write(path, data):
    path.write_bytes(data)
    return str(path)


# For meshpolish_asan: VCGlib's known leaks are not this program's.
SANITIZER_ENV = dict(os.environ, LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(__file__), "lsan.supp"))


def run(binary, args, timeout=120, **kwargs):
    return subprocess.run([binary, *map(str, args)], capture_output=True, timeout=timeout, **kwargs)


MiB = 1 << 20


def address_space_limit(megabytes):
    """A preexec_fn: the program may map at most `megabytes` MiB, so that it
    runs out of memory without filling the machine."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (megabytes * MiB, megabytes * MiB))
    return limit


def file_size_limit(size, signal_action=signal.SIG_DFL):
    """A preexec_fn: files may not grow beyond `size` bytes, as under a shell's `ulimit -f`."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal_action)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def polish(binary, tmp_path, data, holes=0, floaters=0, smooth=0, percent=100, name="in.ply", timeout=120):
    """Runs meshpolish on PLY bytes; returns (process, parsed output)."""
    src = write(tmp_path / name, data)
    dst = str(tmp_path / "out.ply")
    proc = run(binary, [holes, floaters, smooth, percent, src, dst], timeout=timeout)
    assert proc.returncode == 0, proc.stdout
    return proc, read_output(dst)


def read_output(path):
    """Parses a meshpolish output file, insisting on its exact layout."""
    data = open(path, "rb").read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode()
    nv = int(header.split("element vertex ")[1].split("\n")[0])
    nf = int(header.split("element face ")[1].split("\n")[0])
    assert header == OUTPUT_HEADER.format(v=nv, f=nf)
    vdt = np.dtype([("p", "<f4", 3), ("n", "<f4", 3), ("c", "u1", 4)])
    fdt = np.dtype([("k", "u1"), ("i", "<i4", 3)])
    assert len(data) == end + nv * vdt.itemsize + nf * fdt.itemsize
    verts = np.frombuffer(data, vdt, nv, end)
    faces = np.frombuffer(data, fdt, nf, end + nv * vdt.itemsize)
    assert (faces["k"] == 3).all()
    assert ((faces["i"] >= 0) & (faces["i"] < nv)).all()
    return {"points": verts["p"].astype(float), "normals": verts["n"].astype(float),
            "colors": verts["c"], "faces": faces["i"].astype(int)}


def border_loops(faces):
    """Sizes of the border loops (edges used by one face) of a triangle list."""
    count = {}
    for f in faces:
        for a, b in ((f[0], f[1]), (f[1], f[2]), (f[2], f[0])):
            key = (min(a, b), max(a, b))
            count[key] = count.get(key, 0) + 1
    border = [e for e, n in count.items() if n == 1]
    adj = {}
    for a, b in border:
        adj.setdefault(a, []).append(b)
        adj.setdefault(b, []).append(a)
    seen, sizes = set(), []
    for start in adj:
        if start in seen:
            continue
        stack, size = [start], 0
        seen.add(start)
        while stack:
            v = stack.pop()
            size += 1
            for w in adj[v]:
                if w not in seen:
                    seen.add(w)
                    stack.append(w)
        sizes.append(size)
    return sorted(sizes)


TETRA = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float)
TETRA_FACES = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])


def pentagonal_prism():
    """Two pentagons and five quads; coordinates exact in single precision."""
    a = 2 * np.pi * np.arange(5) / 5
    ring = np.column_stack([np.cos(a), np.sin(a)]).astype(np.float32).astype(float)
    verts = np.vstack([np.column_stack([ring, np.zeros(5)]), np.column_stack([ring, np.full(5, 0.75)])])
    faces = [[4, 3, 2, 1, 0], [5, 6, 7, 8, 9]] + [[k, (k + 1) % 5, 5 + (k + 1) % 5, 5 + k] for k in range(5)]
    return verts, faces
