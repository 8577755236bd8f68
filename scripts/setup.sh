#!/usr/bin/env bash
# Installs everything the build needs on Debian bookworm (run as root) and
# unpacks VCGlib from Debian's meshlab source package into third_party/vcglib.
# Idempotent: a second run only checks and returns. Warns when the VCGlib found
# is not the release meshpolish was written against (meshpolish/vcglib_release.txt).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vcg_dir="$here/third_party/vcglib"
vcg_record="$here/meshpolish/vcglib_release.txt"
vcg_release=$(awk '$1=="release"{print $2}' "$vcg_record")

packages=(
  build-essential cmake g++ pkg-config dpkg-dev xz-utils
  libopen3d-dev python3-open3d pybind11-dev libeigen3-dev
  python3-dev python3-numpy python3-pytest
  libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev libomp-dev
)

need_install=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    need_install+=("$p")
  fi
done

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    apt-get update -qq
    apt_updated=1
  fi
}

if [ "${#need_install[@]}" -gt 0 ]; then
  echo "setup: installing ${need_install[*]} (apt-get: downloads and unpacks, can take minutes)"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_install[@]}" >/dev/null
fi

# A deb-src entry for the Debian archive apt already uses, so that the
# meshlab source package (which bundles VCGlib) can be fetched. Without any
# apt source there is nothing to take it from.
add_deb_src() {
  local src_file=/etc/apt/sources.list.d/project-deb-src.sources
  if [ -f "$src_file" ]; then return 0; fi
  if grep -rqsE '^\s*deb-src\s|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
    return 0
  fi
  local uri="" suite=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # First stanza of the deb822 file: the main archive.
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    suite=$(awk '/^Suites:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    read -r uri suite < <(awk '$1=="deb" && $0 !~ /security/ {
        for (i=2;i<=NF;i++) if ($i !~ /^\[/) { print $i, $(i+1); exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ] || [ -z "$suite" ]; then
    echo "setup: no apt source is configured (neither /etc/apt/sources.list.d/debian.sources nor" \
         "/etc/apt/sources.list names a Debian archive); add one, or unpack VCGlib $vcg_release into $vcg_dir" >&2
    exit 1
  fi
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$suite" > "$src_file"
  apt_updated=0
}

if [ ! -f "$vcg_dir/vcg/complex/complex.h" ]; then
  echo "setup: fetching VCGlib: Debian's meshlab source package (apt-get source, about 12 MB)"
  add_deb_src
  apt_update
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # apt downloads as its own user where it may: let it write here.
  if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
  (cd "$work" && apt-get source --download-only -qq meshlab >/dev/null)
  # meshlab_[epoch:]upstream[+repack]-revision.dsc: only the upstream part
  # names the VCGlib release.
  version=$(basename "$(ls "$work"/meshlab_*.dsc | head -n1)" .dsc)
  version=${version#meshlab_}
  upstream=${version#*:}
  upstream=${upstream%-*}
  upstream=${upstream%%[+~]*}
  if [ "$upstream" != "$vcg_release" ]; then
    echo "setup: WARNING: apt offers meshlab $version, whose VCGlib is release $upstream;" \
         "meshpolish was written against $vcg_release (see meshpolish/vcglib_release.txt)" >&2
  fi
  mkdir -p "$here/third_party"
  rm -rf "$vcg_dir"
  found=0
  for tarball in "$work"/meshlab_*.orig*.tar.*; do
    member=$(tar -tf "$tarball" | grep -m1 -E '(^|/)vcglib/vcg/complex/complex\.h$' || true)
    [ -n "$member" ] || continue
    prefix=${member%vcg/complex/complex.h}
    strip=$(printf '%s' "$prefix" | tr -cd '/' | wc -c)
    mkdir -p "$vcg_dir"
    tar -xf "$tarball" -C "$vcg_dir" --strip-components="$strip" "$prefix"
    found=1
    break
  done
  if [ "$found" -ne 1 ]; then
    echo "setup: the meshlab source package holds no vcglib/ folder" >&2
    exit 1
  fi
  echo "setup: VCGlib unpacked into $vcg_dir"
fi

# The headers meshpolish follows closely must be those of the recorded
# release: the same check as meshpolish's CMake, which warns otherwise.
cmake -DVCGLIB_DIR="$vcg_dir" -P "$here/meshpolish/vcglib_release.cmake"
