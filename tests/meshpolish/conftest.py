"""Locates the built meshpolish programs, and puts the meshes package
(support/meshes) on the path."""
import os
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
sys.path.insert(1, os.path.join(REPO, "support"))


@pytest.fixture(scope="session")
def meshpolish():
    path = os.path.join(BUILD, "bin", "meshpolish")
    assert os.path.isfile(path), "build meshpolish first (scripts/build.sh)"
    return path


@pytest.fixture(scope="session")
def meshpolish_asan():
    """The program built with AddressSanitizer and UndefinedBehaviorSanitizer."""
    path = os.path.join(BUILD, "bin", "meshpolish_asan")
    if not os.path.isfile(path):
        pytest.skip("meshpolish_asan is not built (MESHPOLISH_SANITIZED=OFF)")
    return path


@pytest.fixture(scope="session")
def fake_clock():
    """A library to preload whose clock() ends every decimation slice after one step."""
    path = os.path.join(BUILD, "tests", "libmeshpolish_fake_clock.so")
    assert os.path.isfile(path), "build meshpolish_fake_clock first (scripts/build.sh)"
    return path


@pytest.fixture(scope="session")
def slow_fsync():
    """A library to preload whose fsync() says "fsync" on standard error, then waits a while."""
    path = os.path.join(BUILD, "tests", "libmeshpolish_slow_fsync.so")
    assert os.path.isfile(path), "build meshpolish_slow_fsync first (scripts/build.sh)"
    return path
