"""Main job: fuses a synthetic weighted RGB-D capture into a mesh."""
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("PROJECT_BUILD_DIR", os.path.join(REPO, "build")), "python"))

import open3d  # noqa: E402  (the module built by this project)

print(open3d.__doc__)
