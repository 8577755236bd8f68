import subprocess


def test_too_few_arguments_print_usage_and_exit_0(meshpolish):
    for args in ([], ["1", "2", "3", "4", "in.ply"]):
        run = subprocess.run([meshpolish, *args], capture_output=True)
        assert run.returncode == 0
        assert run.stdout == b"Post process server\n"
