import subprocess

import pytest

from mesh_fixtures import mesh_ply, write
from meshes import icosphere


def test_too_few_arguments_print_usage_and_exit_0(meshpolish):
    for args in ([], ["1", "2", "3", "4", "in.ply"]):
        run = subprocess.run([meshpolish, *args], capture_output=True)
        assert run.returncode == 0
        assert run.stdout == b"Post process server\n"


@pytest.mark.parametrize("args, echoed", [
    (["0", "0", "0", "100"], (0, 0, 0, "1.000000")),
    (["12abc", " +7", "-3", "33"], (12, 7, -3, "0.330000")),
    (["abc", "", "2.9", "150"], (0, 0, 2, "1.500000")),
    # Beyond the int range the counts saturate instead of wrapping.
    (["99999999999", "-99999999999", "-99999999999", "100"], (2147483647, -2147483648, -2147483648, "1.000000")),
    # The fraction is a float: 2147483647 becomes 2^31, a hundredth of
    # which rounds to 21474836.
    (["1", "1", "1", "99999999999"], (1, 1, 1, "21474836.000000")),
])
def test_arguments_are_echoed_as_converted(meshpolish, tmp_path, args, echoed):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(0)))
    dst = str(tmp_path / "out.ply")
    # A seventh argument is ignored.
    run = subprocess.run([meshpolish, *args, src, dst, "extra"], capture_output=True, timeout=120)
    assert run.returncode == 0
    holes, floaters, steps, reduction = echoed
    expected = (f"Max hole fill  {holes}\nmaxFloaterRemovalSize  {floaters}\nsmoothing  {steps}\n"
                f"Reduction  {reduction}\nIn file  {src}\nOut file  {dst}\n\n").encode()
    assert run.stdout.startswith(expected)
