"""Puts the freshly built `open3d` module (and the meshpolish binary) first."""
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
MODULE_DIR = os.path.join(BUILD, "python")
sys.path.insert(0, MODULE_DIR)
