"""Locates the built meshpolish program."""
import os

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))


@pytest.fixture(scope="session")
def meshpolish():
    path = os.path.join(BUILD, "bin", "meshpolish")
    assert os.path.isfile(path), "build meshpolish first (scripts/build.sh)"
    return path
