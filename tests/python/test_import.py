import os

import open3d


def test_imports_the_built_module():
    assert os.path.dirname(open3d.__file__).endswith(os.path.join("build", "python")) or \
        "PROJECT_BUILD_DIR" in os.environ
    assert open3d.__doc__ == "Python binding of Open3D"
