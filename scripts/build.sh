#!/usr/bin/env bash
# Configures and builds into build/ (or $PROJECT_BUILD_DIR): every target, or
# only the targets named as arguments (scripts/build.sh open3d meshpolish).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROJECT_BUILD_DIR:-$here/build}"
targets=()
if [ "$#" -gt 0 ]; then targets=(--target "$@"); fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
