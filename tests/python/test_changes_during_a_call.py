"""Inputs that change while a call runs: weights written by another thread,
Python code that meshFromImagesKZ's log lines run, and Ctrl-C. Each case
runs in a child process, so that a crash fails the test instead of the run."""
import json
import os
import signal
import textwrap
import time

import pytest

import captures
from child_process import outcomes, start_python

SUPPORT = os.path.dirname(os.path.dirname(os.path.abspath(captures.__file__)))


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


# Python code run by meshFromImagesKZ's log lines: a sys.stdout object that
# changes the call's inputs when it receives a given line.
HOOKED_CALL = script(PLANE, """
    import sys

    # Takes the log lines in place of sys.stdout (the child's own output is
    # its reports) and runs `change` on the first that holds `line`.
    class Hook:
        def __init__(self, line=None, change=None):
            self.line, self.change = line, change

        def write(self, text):
            if self.line is not None and self.line in text:
                self.change()
            return len(text)

        def flush(self):
            pass

    def fuse(hook):
        sys.stdout = hook
        try:
            mesh = open3d.meshFromImagesKZ(0.02, 0.08, 0, 16, 4, [frame], intrinsic,
                                           [extrinsic], [weights.depth])
        finally:
            sys.stdout = sys.__stdout__
            intrinsic.set_intrinsics(W, H, 10.0, 10.0, (W - 1) / 2, (H - 1) / 2)
            frame.depth = open3d.geometry.Image(depth)
            np.asarray(weights.depth).fill(1)
        return [np.asarray(a) for a in (mesh.vertices, mesh.vertex_colors, mesh.triangles)]

    clean = fuse(Hook())
    assert len(clean[2]) > 100

    def fuse_with_hook(line, change):
        mesh = fuse(Hook(line, change))
        assert all(np.array_equal(a, b) for a, b in zip(mesh, clean)), "another mesh"
    """)

REFUSED_FRAME = "RuntimeError: [Open3D ERROR] [ScalableTSDFVolume::Integrate] Unsupported image format."
REFUSED_WEIGHTS = ("RuntimeError: [Open3D ERROR] [ScalableTSDFVolume::Integrate] weights must be "
                   "finite, not negative and at most 1e+20.")


def test_python_code_inside_the_call_cannot_undo_its_checks():
    # The intrinsic is checked once, up front, so the call works on a copy:
    # the caller's, changed after the check, would size the multiplier image
    # beyond the library's int (a crash) or below zero. Frames and weights
    # changed during the call are refused by the volume's checks of each
    # frame.
    results = outcomes(HOOKED_CALL, [
        ("intrinsic 46341x46341", "fuse_with_hook('VolumeKZ setup', "
                                  "lambda: intrinsic.set_intrinsics(46341, 46341, 10, 10, 31.5, 23.5))"),
        ("negative width", "fuse_with_hook('VolumeKZ setup', "
                           "lambda: intrinsic.set_intrinsics(-64, 48, 10, 10, 31.5, 23.5))"),
        ("narrower depth", "fuse_with_hook('Combining images', lambda: setattr(frame, 'depth', "
                           "open3d.geometry.Image(np.ones((H, W - 1), np.float32))))"),
        ("NaN weights", "fuse_with_hook('Combining images', "
                        "lambda: np.asarray(weights.depth).fill(np.nan))"),
    ])
    assert results == {
        "intrinsic 46341x46341": "ok",
        "negative width": "ok",
        "narrower depth": REFUSED_FRAME,
        "NaN weights": REFUSED_WEIGHTS,
    }


def child_rss_mib(pid):
    """The resident set of process `pid` in MiB; 0 once it has ended."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) / 1024
    except (OSError, StopIteration):
        return 0


def test_ctrl_c_ends_a_long_call_between_frames():
    # 1000 frames of a 640x480 capture, the last one refused by the volume:
    # a call that fuses every frame ends with RuntimeError. SIGINT arrives
    # once the fusion has started; the call must end with KeyboardInterrupt
    # before the last frame, its volume's blocks released.
    child = start_python("""
        import json, sys
        import numpy as np
        import open3d, captures
        from captures import synthetic
        sys.stdout.reconfigure(line_buffering=True)
        capture = synthetic.make_capture(640, 480, 1)
        images, intrinsic, extrinsics, weights = captures.to_open3d(open3d, capture)
        refused = open3d.geometry.RGBDImage()
        refused.depth = open3d.geometry.Image(np.ones((480, 639), np.float32))

        def status_mib(field):
            with open("/proc/self/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith(field + ":")) / 1024

        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from here
        before = status_mib("VmRSS")
        print(json.dumps({"before": before}))
        try:
            open3d.meshFromImagesKZ(0.005, 0.02, 0, 16, 4, images * 999 + [refused],
                                    intrinsic, extrinsics * 1000, weights * 1000)
            outcome = "returned"
        except KeyboardInterrupt:
            outcome = "KeyboardInterrupt"
        except RuntimeError as error:
            outcome = "RuntimeError: %s" % error
        print(json.dumps({"outcome": outcome, "peak": status_mib("VmHWM") - before,
                          "kept": status_mib("VmRSS") - before}))
        """, path=SUPPORT)
    try:
        before = json.loads(child.stdout.readline())["before"]
        for line in child.stdout:
            if line.strip() == "[Open3D INFO] Combining images":
                break
        # Interrupt once the first frame's blocks are there: the signal is
        # then surely seen after some fusion, however the load delays either
        # process.
        deadline = time.monotonic() + 60
        while child.poll() is None and time.monotonic() < deadline:
            if child_rss_mib(child.pid) - before > 40:
                child.send_signal(signal.SIGINT)
                break
            time.sleep(0.005)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert child.returncode == 0, err
    report = json.loads(out.splitlines()[-1])
    assert report["outcome"] == "KeyboardInterrupt", report
    # The first frame's blocks (some 70 MiB) were made, and they are gone.
    assert report["peak"] > 40 and report["kept"] < 15, report
