"""The output replaces an existing file only once it is complete; a failed save keeps the old file."""
import os
import signal
import stat

import pytest

from mesh_fixtures import file_size_limit, icosphere, mesh_ply, read_output, run, write


@pytest.mark.parametrize("target", ["missing/out.ply", "a directory", "/dev/full"])
def test_failed_save_is_reported(meshpolish, tmp_path, target):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(0)))  # a small file: one buffer
    os.mkdir(tmp_path / "a directory")
    dst = target if target.startswith("/") else str(tmp_path / target)
    proc = run(meshpolish, [0, 0, 0, 100, src, dst])
    assert proc.returncode == 1
    assert proc.stdout.endswith(f"Post process: save\nError writing file  {dst}\n".encode())


# A shell's `ulimit -f` leaves SIGXFSZ at its default action, which would end
# the process at the first write beyond the limit.
@pytest.mark.parametrize("signal_action", [signal.SIG_DFL, signal.SIG_IGN],
                         ids=["SIGXFSZ default", "SIGXFSZ ignored"])
@pytest.mark.parametrize("same_path", [False, True], ids=["other file", "input itself"])
def test_failed_write_leaves_the_existing_file_untouched(meshpolish, tmp_path, same_path,
                                                         signal_action):
    # The input (24 kB) can be read, the output (35 kB) cannot be written
    # in full.
    folder = tmp_path / "out"
    folder.mkdir()
    data = mesh_ply(*icosphere(3), fmt="binary_little_endian")
    src = write(folder / "in.ply", data)
    dst = folder / ("in.ply" if same_path else "out.ply")
    old = data if same_path else b"the previous result\n"
    dst.write_bytes(old)
    proc = run(meshpolish, [0, 0, 0, 100, src, dst], preexec_fn=file_size_limit(30000, signal_action))
    assert proc.returncode == 1
    assert proc.stdout.endswith(f"Post process: save\nError writing file  {dst}\n".encode())
    assert dst.read_bytes() == old
    assert sorted(os.listdir(folder)) == sorted({"in.ply", dst.name})


def test_existing_file_is_replaced_keeping_its_mode_and_link(meshpolish, tmp_path):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    target = tmp_path / "result.ply"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.ply"
    link.symlink_to(target.name)
    proc = run(meshpolish, [0, 0, 0, 100, src, link])
    assert proc.returncode == 0
    assert link.is_symlink() and len(read_output(target)["faces"]) == 80
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["in.ply", "link.ply", "result.ply"]
