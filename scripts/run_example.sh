#!/usr/bin/env bash
# Sets up, builds and runs the example on built-in synthetic data.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROJECT_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" >/dev/null
PROJECT_BUILD_DIR="$build" /usr/bin/python3 "$here/examples/fuse_synthetic.py" "$@"
