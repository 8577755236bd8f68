"""A synthetic weighted RGB-D capture rendered with numpy.

The scene is a flat wall (the plane z = WALL_Z, world units in metres, y
pointing down as in the camera) with a textured dome standing out of it: the
cap of a sphere whose centre lies behind the wall. Cameras stand on a circle in
the plane z = 0 and look at the dome. Every pixel's ray is cast exactly, so
depths, colours and the true surface are known: the depth is the camera-space
z of the first hit, the colour is `texture` at the hit point and the weight
falls with depth (1 / depth^2).

The dome is flat enough that no camera of `camera_path` sees one part of the
scene pass behind another: depth has no jumps, which projective fusion would
turn into stray surfaces along the silhouettes.
"""
import numpy as np

WALL_Z = 2.0
SPHERE_CENTRE = np.array([0.0, 0.0, WALL_Z + 0.3])
SPHERE_RADIUS = 0.45
DOME_TOP = SPHERE_CENTRE - [0.0, 0.0, SPHERE_RADIUS]
RIM_RADIUS = np.sqrt(SPHERE_RADIUS ** 2 - (SPHERE_CENTRE[2] - WALL_Z) ** 2)


def texture(points):
    """RGB in [0, 1] of world points (N x 3): smooth, different per channel."""
    p = np.asarray(points, dtype=np.float64)
    r = 0.5 + 0.4 * np.sin(2.0 * np.pi * p[:, 0] / 0.8)
    g = 0.5 + 0.4 * np.sin(2.0 * np.pi * p[:, 1] / 0.8)
    b = 0.5 + 0.4 * np.cos(2.0 * np.pi * (p[:, 0] + p[:, 1] + p[:, 2]) / 0.9)
    return np.stack([r, g, b], axis=1)


def surface_distance(points):
    """Distance of world points (N x 3) to the visible surface: the dome and
    the wall around it."""
    p = np.asarray(points, dtype=np.float64)
    radial = np.linalg.norm(p[:, :2], axis=1)
    height = p[:, 2] - WALL_Z
    # The wall outside the rim, and the rim circle where wall and dome meet.
    to_wall = np.where(radial >= RIM_RADIUS, np.abs(height),
                       np.hypot(RIM_RADIUS - radial, height))
    # The cap in front of the wall: its nearest sphere point, if that is on
    # the cap; otherwise the rim is nearer (and already counted).
    offset = p - SPHERE_CENTRE
    norm = np.linalg.norm(offset, axis=1)
    on_cap = SPHERE_CENTRE[2] + offset[:, 2] * SPHERE_RADIUS / np.maximum(norm, 1e-12) <= WALL_Z
    to_cap = np.where(on_cap, np.abs(norm - SPHERE_RADIUS), np.inf)
    return np.minimum(to_wall, to_cap)


def intrinsic_of(width, height):
    """(fx, fy, cx, cy) of a camera with a 60 degree horizontal field of view."""
    f = 0.5 * width / np.tan(np.radians(30.0))
    return f, f, (width - 1) / 2.0, (height - 1) / 2.0


def look_at(centre, target):
    """World-to-camera 4x4 transform of a camera at `centre` facing `target`."""
    z = target - centre
    z = z / np.linalg.norm(z)
    x = np.cross([0.0, 1.0, 0.0], z)
    x = x / np.linalg.norm(x)
    y = np.cross(z, x)
    extrinsic = np.eye(4)
    extrinsic[:3, :3] = np.stack([x, y, z])
    extrinsic[:3, 3] = -extrinsic[:3, :3] @ centre
    return extrinsic


def camera_path(frames, radius=0.35):
    """Extrinsics of `frames` cameras spread around a circle facing the dome."""
    angles = np.linspace(0.0, 2.0 * np.pi, frames, endpoint=False)
    return [look_at(np.array([radius * np.cos(a), radius * np.sin(a), 0.0]),
                    DOME_TOP) for a in angles]


def render(extrinsic, width, height):
    """Depth (float32, camera z), colour (uint8 RGB) and weights (float32)."""
    fx, fy, cx, cy = intrinsic_of(width, height)
    u, v = np.meshgrid(np.arange(width), np.arange(height))
    rays_cam = np.stack([(u - cx) / fx, (v - cy) / fy, np.ones_like(u, dtype=np.float64)], axis=-1)
    rotation = extrinsic[:3, :3]
    origin = -rotation.T @ extrinsic[:3, 3]
    rays = rays_cam.reshape(-1, 3) @ rotation  # rows: R^T d

    # Parameters t along the camera-space rays (z = 1), so t is the depth.
    t_wall = (WALL_Z - origin[2]) / rays[:, 2]
    oc = origin - SPHERE_CENTRE
    a = np.einsum("ij,ij->i", rays, rays)
    b = 2.0 * rays @ oc
    c = oc @ oc - SPHERE_RADIUS ** 2
    disc = b * b - 4.0 * a * c
    hit = disc >= 0.0
    t_sphere = np.full_like(t_wall, np.inf)
    t_sphere[hit] = (-b[hit] - np.sqrt(disc[hit])) / (2.0 * a[hit])
    t_sphere[t_sphere <= 0.0] = np.inf
    # The sphere's entry point is on the dome when it comes before the wall.
    depth = np.where(t_sphere < t_wall, t_sphere, t_wall)

    points = origin + rays * depth[:, None]
    color = np.round(texture(points) * 255.0).astype(np.uint8)
    weights = (1.0 / depth ** 2).astype(np.float32)
    return (depth.reshape(height, width).astype(np.float32),
            color.reshape(height, width, 3),
            weights.reshape(height, width))


def make_capture(width, height, frames):
    """Numpy arrays of a whole capture: a dict with the intrinsic parameters
    and, per frame, depth, colour, weights and the world-to-camera extrinsic."""
    extrinsics = camera_path(frames)
    rendered = [render(e, width, height) for e in extrinsics]
    return {
        "width": width,
        "height": height,
        "intrinsic": intrinsic_of(width, height),
        "depths": [r[0] for r in rendered],
        "colors": [r[1] for r in rendered],
        "weights": [r[2] for r in rendered],
        "extrinsics": extrinsics,
    }
