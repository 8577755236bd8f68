"""Inputs that change while a call runs: weights written by another thread.
Each case runs in a child process, so that a crash fails the test instead of
the run."""
import json
import textwrap

import pytest

from child_process import start_python


def script(*parts):
    return "".join(textwrap.dedent(part) for part in parts)


# A plane at depth 0.5 seen by a 64x48 camera at world (0.5, 0.5, 0) looking
# along +z, so that it also lies inside a uniform grid over [0, 1]^3. Only a
# 16x12 window in the middle has depth, to keep the blocks few.
PLANE = """
    import numpy as np
    import open3d
    integration = open3d.integration
    W, H = 64, 48
    intrinsic = open3d.camera.PinholeCameraIntrinsic(W, H, 10.0, 10.0, (W - 1) / 2, (H - 1) / 2)
    extrinsic = np.array([[1.0, 0, 0, -0.5], [0, 1, 0, -0.5], [0, 0, 1, 0], [0, 0, 0, 1]])
    depth = np.zeros((H, W), np.float32)
    depth[H // 2 - 6:H // 2 + 6, W // 2 - 8:W // 2 + 8] = 0.5
    frame = open3d.geometry.RGBDImage()
    frame.depth = open3d.geometry.Image(depth)
    frame.color = open3d.geometry.Image(np.full((H, W, 3), 100, np.uint8))
    weights = open3d.geometry.RGBDImage()  # its depth image holds the weights
    weights.depth = open3d.geometry.Image(np.ones((H, W), np.float32))
    """

# Each fuses the plane into a new volume and returns the mesh.
FUSIONS = {
    "meshFromImagesKZ": "open3d.meshFromImagesKZ(0.005, 0.02, 0, 16, 4, [frame], intrinsic, "
                        "[extrinsic], [weights.depth])",
    "UniformTSDFVolume": "fuse(integration.UniformTSDFVolume(1.0, 64, 4 / 64, RGB8))",
    "ScalableTSDFVolume": "fuse(integration.ScalableTSDFVolume(0.005, 0.02, RGB8, 16, 4))",
}


@pytest.mark.parametrize("fusion", FUSIONS)
def test_weights_written_during_a_call_are_refused_or_fused_as_checked(fusion):
    # Another thread keeps flipping the centre weight between NaN and 1 inside
    # one long numpy copy, which runs without the interpreter lock. A call
    # that checked the weights and then read them again in place could fuse
    # a NaN that its check never saw, and return non-finite vertices as a
    # success. Each call must either refuse the NaN or fuse finite weights.
    child = start_python(script(PLANE, """
        import json, os, threading, time
        from numpy.lib.stride_tricks import as_strided
        RGB8 = integration.TSDFVolumeColorType.RGB8
        open3d.utility.set_verbosity_level(open3d.utility.VerbosityLevel.Warning)

        def fuse(volume):
            volume.integrate(frame, intrinsic, extrinsic, weights)
            return volume.extract_triangle_mesh()

        # Runs of 100 NaN and 300 ones written to one pixel, 2e5 times per copy.
        runs = np.ones(400, np.float32)
        runs[:100] = np.nan
        pixel = np.asarray(weights.depth)[H // 2, W // 2:W // 2 + 1]
        source = as_strided(runs, shape=(200000, 400), strides=(0, 4))
        target = as_strided(pixel, shape=(200000, 400), strides=(0, 0), writeable=True)

        def write():
            while True:
                np.copyto(target, source)

        threading.Thread(target=write, daemon=True).start()

        counts = {"finite": 0, "non-finite": 0, "refused": 0}
        start = time.monotonic()
        while ((counts["finite"] + counts["non-finite"] < 30 or counts["refused"] == 0)
               and time.monotonic() - start < 30):
            try:
                vertices = np.asarray(%s.vertices)
            except RuntimeError as error:
                if "weights must be finite" not in str(error):
                    raise
                counts["refused"] += 1
                time.sleep(0.001)
                continue
            finite = len(vertices) > 0 and np.isfinite(vertices).all()
            counts["finite" if finite else "non-finite"] += 1
        print(json.dumps(counts), flush=True)
        os._exit(0)  # the writer thread is still inside its copy
        """ % FUSIONS[fusion]))
    try:
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert child.returncode == 0, err
    counts = json.loads(out.splitlines()[-1])
    assert counts["non-finite"] == 0, counts
    # The writes reached the calls, and calls still succeeded.
    assert counts["refused"] > 0 and counts["finite"] > 0, counts
