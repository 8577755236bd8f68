"""Puts the freshly built `open3d` module first, and the captures package
(support/captures) on the path."""
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build"))
MODULE_DIR = os.path.join(BUILD, "python")
sys.path.insert(0, MODULE_DIR)
sys.path.insert(1, os.path.join(REPO, "support"))
