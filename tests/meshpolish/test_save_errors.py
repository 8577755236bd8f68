"""The output replaces an existing file only once it is complete; a failed save keeps the old file.

The save follows the file system's rules as a plain writer meets them: what
it may not open for writing is refused, and what it may write but not replace
is written in place.
"""
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import tempfile

import pytest

from mesh_fixtures import file_size_limit, mesh_ply, read_output, run, write
from meshes import icosphere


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
    # The limit lies between the sizes of the input and of the output: the
    # input can be read, the output cannot be written in full.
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


# --- The file system's rules: what a plain writer may do, the save does, and
# no more. "Another user" is played by nobody (65534) in a child process.

NOBODY = 65534


def needs_root():
    if os.geteuid() != 0:
        pytest.skip("acting as another user needs root")


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


@pytest.fixture
def open_folder():
    """A folder under /tmp that nobody can reach (pytest's own folders are root's alone)."""
    needs_root()
    folder = tempfile.mkdtemp(prefix="meshpolish-")
    os.chmod(folder, 0o755)
    yield pathlib.Path(folder)
    for root, dirs, _ in os.walk(folder):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
    shutil.rmtree(folder)


def mesh_input(folder):
    """A small input anyone can read, and the bytes meshpolish makes of it."""
    src = folder / "in.ply"
    src.write_bytes(mesh_ply(*icosphere(1)))
    src.chmod(0o644)
    return src


def expected_output(meshpolish, src, folder):
    dst = folder / "reference.ply"
    assert run(meshpolish, [0, 0, 0, 100, src, dst]).returncode == 0
    data = dst.read_bytes()
    dst.unlink()
    return data


def check_saved(proc, dst, expected):
    assert proc.returncode == 0, proc.stdout
    assert pathlib.Path(dst).read_bytes() == expected


def no_staged_files(folder):
    return not [n for n in os.listdir(folder) if n.startswith(".meshpolish.")]


def test_dangling_links_get_their_target_written(meshpolish, tmp_path):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    expected = expected_output(meshpolish, src, tmp_path)
    (tmp_path / "sub").mkdir()
    first, second = tmp_path / "first.ply", tmp_path / "sub" / "second.ply"
    first.symlink_to("sub/second.ply")
    second.symlink_to("target.ply")  # relative to sub/, and not there yet
    check_saved(run(meshpolish, [0, 0, 0, 100, src, first]), tmp_path / "sub" / "target.ply", expected)
    assert first.is_symlink() and second.is_symlink()
    assert sorted(os.listdir(tmp_path / "sub")) == ["second.ply", "target.ply"]


@pytest.mark.parametrize("case", ["read-only file", "another user's file"])
def test_output_a_plain_writer_could_not_open_is_refused(meshpolish, open_folder, case):
    src = mesh_input(open_folder)
    folder = open_folder / "out"
    folder.mkdir()
    dst = folder / "out.ply"
    dst.write_bytes(b"the previous result\n")
    if case == "read-only file":
        os.chown(folder, NOBODY, NOBODY)
        os.chown(dst, NOBODY, NOBODY)
        dst.chmod(0o444)
    else:
        os.chown(folder, NOBODY, NOBODY)  # nobody may write the folder, not root's 0644 file
        dst.chmod(0o644)
    before = os.stat(dst)
    proc = run(meshpolish, [0, 0, 0, 100, src, dst], preexec_fn=as_nobody)
    assert proc.returncode == 1
    assert proc.stdout.endswith(f"Post process: save\nError writing file  {dst}\n".encode())
    after = os.stat(dst)
    assert dst.read_bytes() == b"the previous result\n"
    assert (after.st_ino, after.st_mode, after.st_uid) == (before.st_ino, before.st_mode, before.st_uid)
    assert os.listdir(folder) == ["out.ply"]


def test_file_in_a_read_only_folder_is_written_in_place(meshpolish, open_folder):
    src = mesh_input(open_folder)
    expected = expected_output(meshpolish, src, open_folder)
    folder = open_folder / "out"
    folder.mkdir()
    dst = folder / "out.ply"
    dst.write_bytes(b"x" * 100_000)  # longer than the result: the rest must go
    os.chown(dst, NOBODY, NOBODY)
    os.chown(folder, NOBODY, NOBODY)
    folder.chmod(0o555)
    inode = dst.stat().st_ino
    check_saved(run(meshpolish, [0, 0, 0, 100, src, dst], preexec_fn=as_nobody), dst, expected)
    assert dst.stat().st_ino == inode
    assert os.listdir(folder) == ["out.ply"]


def test_hard_linked_output_is_written_in_place(meshpolish, tmp_path):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    expected = expected_output(meshpolish, src, tmp_path)
    dst, other = tmp_path / "out.ply", tmp_path / "other name.ply"
    dst.write_bytes(b"the previous result\n")
    os.link(dst, other)
    check_saved(run(meshpolish, [0, 0, 0, 100, src, dst]), other, expected)
    assert dst.stat().st_ino == other.stat().st_ino and dst.stat().st_nlink == 2
    assert no_staged_files(tmp_path)


def test_bind_mounted_output_is_written_in_place(meshpolish, tmp_path):
    # As in a container: the output is a single file mounted over another,
    # which cannot be renamed over (EBUSY). The mount lives in a namespace of
    # its own and goes with the run.
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    expected = expected_output(meshpolish, src, tmp_path)
    mounted, dst = tmp_path / "mounted.ply", tmp_path / "out.ply"
    mounted.write_bytes(b"the mounted file\n")
    dst.write_bytes(b"the file beneath\n")
    mount = 'mount --bind "$1" "$2" && exec "$3" "${@:4}"'
    probe = subprocess.run(["unshare", "--mount", "bash", "-c", mount, "-", mounted, dst, "true"],
                           capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"no bind mount here: {probe.stderr.decode().strip()}")
    proc = subprocess.run(["unshare", "--mount", "bash", "-c", mount, "-", mounted, dst, meshpolish,
                           "0", "0", "0", "100", src, dst], capture_output=True, timeout=60)
    check_saved(proc, mounted, expected)
    assert dst.read_bytes() == b"the file beneath\n"
    assert no_staged_files(tmp_path)


@pytest.mark.parametrize("layout", ["single name", "hard-linked"])
def test_another_users_file_keeps_its_owner_without_setuid_bits(meshpolish, tmp_path, layout):
    needs_root()
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    expected = expected_output(meshpolish, src, tmp_path)
    dst = tmp_path / "out.ply"
    dst.write_bytes(b"the previous result\n")
    os.chown(dst, NOBODY, NOBODY)
    dst.chmod(0o6755)
    if layout == "hard-linked":
        os.link(dst, tmp_path / "other name.ply")
    check_saved(run(meshpolish, [0, 0, 0, 100, src, dst]), dst, expected)
    st = dst.stat()
    assert (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (NOBODY, NOBODY, 0o755)


def start_held_at_fsync(meshpolish, slow_fsync, src, dst):
    """Starts a save that stops for a while where it writes its output through to the disk."""
    proc = subprocess.Popen([meshpolish, "0", "0", "0", "100", str(src), str(dst)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=dict(os.environ, LD_PRELOAD=slow_fsync))
    assert proc.stderr.readline() == b"fsync\n"
    return proc


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_signal_during_the_save_removes_the_staged_file(meshpolish, slow_fsync, tmp_path, sig):
    folder = tmp_path / "out"
    folder.mkdir()
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    dst = folder / "out.ply"
    dst.write_bytes(b"the previous result\n")
    proc = start_held_at_fsync(meshpolish, slow_fsync, src, dst)
    try:
        assert not no_staged_files(folder)  # the new content waits beside the output
        proc.send_signal(sig)
        assert proc.wait(timeout=30) == -sig
    finally:
        proc.kill()
        proc.wait()
    assert os.listdir(folder) == ["out.ply"]
    assert dst.read_bytes() == b"the previous result\n"


def test_signal_while_writing_in_place_waits_for_the_whole_file(meshpolish, slow_fsync, tmp_path):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(1)))
    expected = expected_output(meshpolish, src, tmp_path)
    dst = tmp_path / "out.ply"
    dst.write_bytes(b"the previous result\n")
    os.link(dst, tmp_path / "other name.ply")
    proc = start_held_at_fsync(meshpolish, slow_fsync, src, dst)
    try:
        proc.send_signal(signal.SIGINT)
        assert proc.wait(timeout=30) == -signal.SIGINT
    finally:
        proc.kill()
        proc.wait()
    assert dst.read_bytes() == expected
