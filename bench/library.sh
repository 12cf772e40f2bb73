#!/usr/bin/env bash
# libarkwell against the programs on bench's source-text corpus: a tree
# written by arkwell_writer_add_tree on every core the run may use
# (examples/tree-archive write: set_threads 0) against Arkwell3 /compress
# /encrypt, and arkwell_reader_extract_all on every core against
# ArkwellUnpack, each with all the cores of the CPU list and with two. Best
# wall time of --reps runs, peak memory of that run; every archive is
# compared byte for byte with the program's, every extracted tree with the
# corpus. Not part of the test suite: timings depend on the machine and its
# load.
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'USAGE'
Usage: bench/library.sh [options]
  --build DIR    build directory holding the programs and library/libarkwell.so
                 (default <repo>/build)
  --corpus DIR   the tree to archive (default /tmp/arkwell-bench/corpus-full/src, which
                 bench/compare.sh builds)
  --cpus LIST    the CPU list of "every core" (default: the calling process's)
  --reps N       runs of each, best kept (default 3)
  --out DIR      archives and extracted trees (default /tmp/arkwell-bench/library)
Prints a Markdown table with the load average before and after.
USAGE
}

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$REPO/build CORPUS=/tmp/arkwell-bench/corpus-full/src CPUS="" REPS=3
OUT=/tmp/arkwell-bench/library
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) BUILD="$2"; shift ;;
    --corpus) CORPUS="$2"; shift ;;
    --cpus) CPUS="$2"; shift ;;
    --reps) REPS="$2"; shift ;;
    --out) OUT="$2"; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
die() { echo "library.sh: $*" >&2; exit 1; }
[[ -d $CORPUS ]] || die "no corpus at $CORPUS (bench/compare.sh --only src builds it)"
[[ -x $BUILD/Arkwell3 && -x $BUILD/ArkwellUnpack && -e $BUILD/library/libarkwell.so ]] ||
  die "$BUILD lacks the programs or the library"
CPUS=${CPUS:-$(taskset -pc $$ | sed 's/.*: //')}
first=${CPUS%%[-,]*}
TWO="$first,$((first + 1))"

mkdir -p "$OUT"
tool=$OUT/tree-archive
cc -std=c99 -O2 -I"$REPO/include" -o "$tool" "$REPO/examples/tree-archive.c" \
  -L"$BUILD/library" -larkwell -Wl,-rpath,"$(realpath "$BUILD/library")"

# Runs the command on cpus REPS times; prints the best wall time in seconds
# and the peak memory in MB of that run.
best() {
  local cpus=$1 best_time="" best_mem="" i start end mem
  shift
  for ((i = 0; i < REPS; ++i)); do
    [[ -z ${CLEAN:-} ]] || rm -rf "$CLEAN"
    [[ -z ${CLEAN:-} ]] || mkdir -p "$CLEAN"
    start=$(date +%s.%N)
    /usr/bin/time -o "$OUT/time" -f '%M' taskset -c "$cpus" "$@" >/dev/null 2>&1 || die "failed: $*"
    mem=$(tail -1 "$OUT/time")
    end=$(date +%s.%N)
    local took
    took=$(echo "$end - $start" | bc)
    if [[ -z $best_time ]] || (($(echo "$took < $best_time" | bc))); then
      best_time=$took best_mem=$((mem / 1024))
    fi
  done
  printf '%.2f %s\n' "$best_time" "$best_mem"
}

row() {
  local what=$1 cpus=$2 program_time=$3 program_mem=$4 library_time=$5 library_mem=$6
  printf '| %s | %s | %s s | %s MB | %s s | %s MB | %.3f |\n' "$what" "$cpus" "$program_time" \
    "$program_mem" "$library_time" "$library_mem" "$(echo "$library_time / $program_time" | bc -l)"
}

echo "load average before: $(uptime | sed 's/.*load average: //')"
echo
echo "| run | CPUs | program | its peak | library | its peak | library / program |"
echo "|---|---|--:|--:|--:|--:|--:|"
for cpus in "$CPUS" "$TWO"; do
  read -r pt pm < <(best "$cpus" "$BUILD/Arkwell3" /compress /encrypt -- "$OUT/program.apk" "$CORPUS")
  read -r lt lm < <(best "$cpus" "$tool" write /compress /encrypt -- "$OUT/library.apk" "$CORPUS")
  cmp -s "$OUT/program.apk" "$OUT/library.apk" || die "the archives differ on CPUs $cpus"
  row "write the tree: Arkwell3 /compress /encrypt, arkwell_writer_add_tree" "$cpus" \
    "$pt" "$pm" "$lt" "$lm"
  read -r pt pm < <(CLEAN=$OUT/by-program best "$cpus" "$BUILD/ArkwellUnpack" -- "$OUT/program.apk" "$OUT/by-program")
  read -r lt lm < <(CLEAN=$OUT/by-library best "$cpus" "$tool" extract -- "$OUT/program.apk" "$OUT/by-library")
  diff -r "$CORPUS" "$OUT/by-library" >/dev/null || die "the library's extraction differs from the corpus"
  diff -r "$CORPUS" "$OUT/by-program" >/dev/null || die "ArkwellUnpack's extraction differs from the corpus"
  row "extract it: ArkwellUnpack, arkwell_reader_extract_all" "$cpus" "$pt" "$pm" "$lt" "$lm"
done
echo
echo "load average after: $(uptime | sed 's/.*load average: //')"
rm -rf "$OUT/by-program" "$OUT/by-library"
