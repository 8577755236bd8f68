#!/usr/bin/env bash
# Sets up, builds what the example needs (the module and meshpolish) and runs
# the example on built-in synthetic data, saying what each step does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PROJECT_BUILD_DIR:-$here/build}"
times=()
step_start=$SECONDS
step_name=""
# Announces a step; records how long the one before took.
step() {
  finish_step
  step_name=$2
  step_start=$SECONDS
  printf '\n==> [%s] %s: %s\n' "$1" "$2" "$3"
}
finish_step() {
  if [ -n "$step_name" ]; then times+=("$step_name $((SECONDS - step_start)) s"); fi
}

step 1/3 set-up "checking the Debian packages and VCGlib, installing what is missing (scripts/setup.sh)"
bash "$here/scripts/setup.sh"
echo "setup: everything is present"

step 2/3 build "compiling the module open3d and meshpolish into $build; the first time takes minutes, later runs only rebuild what changed"
bash "$here/scripts/build.sh" open3d meshpolish

step 3/3 example "rendering a synthetic capture, fusing it with meshFromImagesKZ, writing it and polishing it with meshpolish (examples/fuse_synthetic.py)"
PROJECT_BUILD_DIR="$build" /usr/bin/python3 "$here/examples/fuse_synthetic.py" "$@"
finish_step

summary=$(printf '%s, ' "${times[@]}")
printf '\n==> done in %d s (%s)\n' "$SECONDS" "${summary%, }"
