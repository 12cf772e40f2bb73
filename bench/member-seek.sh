#!/usr/bin/env bash
# Random 4 KiB reads through libarkwell's pull reading in a 100 MB stored
# scrambled member and a 100 MB compressed one (bench/MemberSeek.cpp), with
# the load average beside them. Not part of the test suite.
# Usage: bench/member-seek.sh [build directory, default build] [megabytes] [reads]
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$REPO/build}
if [[ ! -x $BUILD/tests/MemberSeek ]]; then
  cmake -S "$REPO" -B "$BUILD" -DARKWELL_TESTS=ON >/dev/null
  cmake --build "$BUILD" -j6 --target MemberSeek >/dev/null
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "commit $(git -C "$REPO" rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/tests/MemberSeek" "$scratch" "${2:-100}" "${3:-10000}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
