#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
# Usage: scripts/install-deps.sh [base] [format] [fuzz] [windows] [package]
set -euo pipefail

declare -A PACKAGE_GROUPS=(
  [base]="cmake make g++ zlib1g-dev libgtest-dev googletest util-linux groff-base python3-pytest pkg-config libfuse3-dev fuse3"
  [format]="clang-format git"
  [fuzz]="clang libclang-rt-dev"
  [windows]="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 binutils-mingw-w64-x86-64"
  [package]="dpkg-dev file groff-base man-db bsdextrautils pkg-config"
)

wanted=()
for group in "${@:-base}"; do
  [[ -n "${PACKAGE_GROUPS[$group]:-}" ]] || { echo "unknown group: $group" >&2; exit 2; }
  for package in ${PACKAGE_GROUPS[$group]}; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      wanted+=("$package")
  done
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
