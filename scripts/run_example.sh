#!/usr/bin/env bash
# Sets up, builds what the example needs (the module and meshpolish) and runs
# the example on built-in synthetic data, saying what each step does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROJECT_BUILD_DIR:-$here/build}"
start=$SECONDS
step() { printf '\n==> [%s] %s\n' "$1" "$2"; }

step "1/3 set-up" "checking the Debian packages and VCGlib; installs what is missing (scripts/setup.sh)"
bash "$here/scripts/setup.sh"
echo "set-up: everything is present"

step "2/3 build" "compiling the module open3d and meshpolish into $build; the first time this takes minutes, later runs only rebuild what changed"
bash "$here/scripts/build.sh" open3d meshpolish

step "3/3 example" "rendering a synthetic capture, fusing it with meshFromImagesKZ, writing it and polishing it with meshpolish (examples/fuse_synthetic.py)"
PROJECT_BUILD_DIR="$build" /usr/bin/python3 "$here/examples/fuse_synthetic.py" "$@"

printf '\n==> done in %d s\n' "$((SECONDS - start))"
