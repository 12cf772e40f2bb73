#!/usr/bin/env bash
# Times the Python module against Python's zipfile on bench's source-text
# corpus (compare.sh's src): reading every member, extractall, and writing
# the tree with compression (bench/python_vs_zipfile.py), with the library
# and module of a build tree and Debian's /usr/bin/python3.
# Not part of the test suite: timings depend on the machine and its load.
# Usage: bench/python.sh [--quick] [--build DIR] [--reps N]
set -euo pipefail
export LC_ALL=C
repo=$(cd "$(dirname "$0")/.." && pwd)
quick="" mode=full build=$repo/build reps=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=--quick mode=quick ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --reps) reps=$2; shift ;;
    *) echo "usage: bench/python.sh [--quick] [--build DIR] [--reps N]" >&2; exit 2 ;;
  esac
  shift
done
library=$build/library/libarkwell.so.1
[[ -f $library ]] || { echo "python.sh: no $library: build first" >&2; exit 1; }
command -v zip >/dev/null || { echo "python.sh: zip is not installed" >&2; exit 1; }

"$repo/bench/compare.sh" $quick --only src --corpus-only
corpus=/tmp/arkwell-bench/corpus-$mode/src
scratch=/tmp/arkwell-bench/python-$mode
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
find "$corpus" -type f -exec cat {} + >/dev/null  # the page cache warmed
ARKWELL_LIBRARY=$library PYTHONPATH=$repo/python \
  /usr/bin/python3 "$repo/bench/python_vs_zipfile.py" "$corpus" "$scratch" --reps "$reps" --programs "$build"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
rm -rf "$scratch"
