#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests under ctest, then pytest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROJECT_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1
PROJECT_BUILD_DIR="$build" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$here/tests/python" "$here/tests/meshpolish" || status=1
exit $status
