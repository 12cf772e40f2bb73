#!/usr/bin/env bash
# Times ArkwellUnpack's extraction against pigz -dc | tar x, with every core
# given and with two, on a tree of many small files in many directories that
# it generates the same way every time (and on any other trees named with
# --tree); then one member below many levels. Every extracted tree is compared
# with its corpus. Not part of the test suite: timings depend on the machine
# and its load.
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: bench/extract.sh [options]
  --binaries DIR   ArkwellUnpack and Arkwell3 in DIR, tests/DirectoryArchive below it; build nothing
  --build DIR      build directory (default <repo>/build-bench/extract), built from HEAD
  --cores LIST     CPUs of the every-core runs, as taskset takes them (default: all this process may use)
  --two LIST       CPUs of the two-core runs (default: the first two of --cores)
  --tree NAME=DIR  also measure the tree DIR (copied first), e.g. bench/compare.sh's src corpus
  --files N        files of the generated tree (default 50000)
  --levels N       levels of the deep member (default 250000; 0: none)
  --reps N         runs of each measurement, best kept (default 5)
  --out DIR        corpora, archives and results (default /tmp/arkwell-bench/extract)
Writes results.md (the table) to the output directory and prints it.
EOF
}

REPO=$(cd "$(dirname "$0")/.." && pwd)
BINARIES="" BUILD=$REPO/build-bench/extract CORES="" TWO="" FILES=50000 LEVELS=250000 REPS=5
OUT=/tmp/arkwell-bench/extract
TREES=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --binaries) BINARIES="$2"; shift ;;
    --build) BUILD="$2"; shift ;;
    --cores) CORES="$2"; shift ;;
    --two) TWO="$2"; shift ;;
    --tree) TREES+=("$2"); shift ;;
    --files) FILES="$2"; shift ;;
    --levels) LEVELS="$2"; shift ;;
    --reps) REPS="$2"; shift ;;
    --out) OUT="$2"; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
die() { echo "extract.sh: $*" >&2; exit 1; }

# "2-5,8" -> "2 3 4 5 8"
expand_cpus() {
  local part out=()
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then out+=($(seq "${part%-*}" "${part#*-}")); else out+=("$part"); fi
  done
  echo "${out[@]}"
}
[[ -n "$CORES" ]] || CORES=$(taskset -cp $$ | sed 's/.*: //')
read -r -a CPU_LIST <<<"$(expand_cpus "$CORES")"
[[ ${#CPU_LIST[@]} -ge 2 ]] || die "--cores needs two CPUs at least"
[[ -n "$TWO" ]] || TWO="${CPU_LIST[0]},${CPU_LIST[1]}"
ALL_COUNT=${#CPU_LIST[@]}

for tool in pigz tar taskset /usr/bin/time diff perl; do
  command -v "$tool" >/dev/null || die "$tool is missing (apt-get install pigz time diffutils perl)"
done

if [[ -z "$BINARIES" ]]; then
  sha=$(git -C "$REPO" rev-parse --short HEAD)
  log "building ArkwellUnpack, Arkwell3 and DirectoryArchive of commit $sha in $BUILD"
  rm -rf "$BUILD/src"
  mkdir -p "$BUILD/src"
  git -C "$REPO" archive HEAD | tar -x -C "$BUILD/src"
  cmake -S "$BUILD/src" -B "$BUILD/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD/release" -j "$ALL_COUNT" --target ArkwellUnpack Arkwell3 DirectoryArchive \
    >/dev/null
  BINARIES=$BUILD/release
  MEASURED="commit $sha"
else
  MEASURED="binaries in $BINARIES"
fi
BIN=$(cd "$BINARIES" && pwd)
mkdir -p "$OUT"

# ---------------------------------------------------------------- corpora
# Many small files in many directories, the same every time: each directory
# below a random earlier one (half the time the one made just before, so that
# some branches run deep), each holding one file at least; sizes log-normal
# around a median of 484 bytes; the text made of words of a fixed vocabulary,
# so that it compresses as prose does.
generate_dirs() {  # dir files
  perl -e '
    use strict; use warnings;
    my ($root, $files) = @ARGV;
    srand(484);
    my $dirs = int($files * 10736 / 50000);
    my @vocabulary = map {
      join "", map { chr(97 + int(rand(26))) } 1 .. 2 + int(rand(9))
    } 1 .. 4000;
    my @path = ("");
    mkdir $root or die "$root: $!";
    for my $d (1 .. $dirs - 1) {
      my $parent = rand() < 0.5 ? $d - 1 : int(rand($d));
      $path[$d] = $path[$parent] . "/" . $vocabulary[int(rand(@vocabulary))] . "-$d";
      mkdir "$root$path[$d]" or die "$root$path[$d]: $!";
    }
    for my $f (0 .. $files - 1) {
      my $d = $f < $dirs ? $f : int(rand($dirs));
      # Box-Muller: a normal deviate for the log of the size.
      my $normal = sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand());
      my $size = int(484 * exp(0.9 * $normal));
      $size = 1 if $size < 1;
      $size = 262144 if $size > 262144;
      my $text = "";
      while (length($text) < $size) {
        $text .= $vocabulary[int(rand(@vocabulary))] . (rand() < 0.1 ? "\n" : " ");
      }
      open my $out, ">:raw", "$root$path[$d]/f$f.txt" or die "$!";
      print $out substr($text, 0, $size);
      close $out or die "$!";
    }' "$1" "$2"
}

corpus_summary() {  # dir -> "N files in D directories, X MB, median M bytes"
  local files dirs
  dirs=$(($(find "$1" -type d | wc -l) - 1))
  find "$1" -type f -printf '%s\n' | sort -n | awk -v d="$dirs" '
    {s[NR] = $1; t += $1}
    END {printf "%d files in %d directories, %.1f MB, median %d bytes", NR, d, t / 1e6,
         s[int((NR + 1) / 2)]}'
}

CORPORA=()
declare -A CORPUS_DIR SUMMARY
dirs_tree=$OUT/corpus/dirs-$FILES
if [[ ! -f "$dirs_tree.done" ]]; then
  log "generating the many-directories corpus in $dirs_tree"
  rm -rf "$dirs_tree"
  mkdir -p "$OUT/corpus"
  generate_dirs "$dirs_tree" "$FILES"
  touch "$dirs_tree.done"
fi
CORPORA+=(dirs) CORPUS_DIR[dirs]=$dirs_tree
for entry in "${TREES[@]}"; do
  name=${entry%%=*} from=${entry#*=}
  [[ -d "$from" ]] || die "no directory $from"
  log "copying $from to $OUT/corpus/$name"
  rm -rf "$OUT/corpus/$name"
  cp -a "$from" "$OUT/corpus/$name"
  CORPORA+=("$name") CORPUS_DIR[$name]=$OUT/corpus/$name
done

# ---------------------------------------------------------------- timing
SCRATCH=$(mktemp -d "$OUT/scratch.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
declare -A WALL

run_timed() {  # pin command -> R_WALL
  local t0 t1
  t0=$(date +%s%N)
  $1 bash -c "$2" >"$SCRATCH/stdout" 2>"$SCRATCH/stderr" || {
    cat "$SCRATCH/stderr" >&2
    die "failed: $2"
  }
  t1=$(date +%s%N)
  R_WALL=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
}

# Best of REPS runs, each into a fresh target; the last tree is compared
# with the corpus.
measure() {  # corpus cores tool
  local corpus=$1 cores=$2 tool=$3 target=$SCRATCH/x in=$SCRATCH/in-$1 pin command best="" rep
  pin="taskset -c $CORES"
  [[ "$cores" == two ]] && pin="taskset -c $TWO"
  case "$tool" in
    ux) command="exec $(printf '%q' "$BIN/ArkwellUnpack") -- $in/a.apk $target" ;;
    unpigz) command="pigz -dc $in/a.tar.gz | tar -C $target -xf -" ;;
  esac
  for ((rep = 1; rep <= REPS; rep++)); do
    rm -rf "$target"
    mkdir -p "$target"
    sync  # the last run's writes are not left for this one to wait on
    run_timed "$pin" "$command"
    if [[ -z "$best" ]] || awk -v a="$R_WALL" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=$R_WALL
    fi
  done
  diff -r "${CORPUS_DIR[$corpus]}" "$target" >/dev/null ||
    die "$tool did not extract corpus $corpus as it is"
  rm -rf "$target"
  WALL[$corpus|$cores|$tool]=$best
  log "$(printf '%-8s %-4s %-8s best wall %8.3f s' "$corpus" "$cores" "$tool" "$best")"
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for c in "${CORPORA[@]}"; do
  SUMMARY[$c]=$(corpus_summary "${CORPUS_DIR[$c]}")
  log "corpus $c: ${SUMMARY[$c]}; writing the archives to extract"
  mkdir -p "$SCRATCH/in-$c"
  "$BIN/Arkwell3" /compress /encrypt -- "$SCRATCH/in-$c/a.apk" "${CORPUS_DIR[$c]}" >/dev/null
  tar -C "${CORPUS_DIR[$c]}" -cf - . | pigz -9 >"$SCRATCH/in-$c/a.tar.gz"
  for cores in all two; do
    for tool in ux unpigz; do measure "$c" "$cores" "$tool"; done
  done
  rm -rf "$SCRATCH/in-$c"
done

DEEP=-
if [[ $LEVELS -gt 0 ]]; then
  "$BIN/tests/DirectoryArchive" deep "$LEVELS" "$SCRATCH/deep.apk"
  rm -rf "$SCRATCH/deep"
  run_timed "taskset -c $CORES" "exec $(printf '%q' "$BIN/ArkwellUnpack") -- $SCRATCH/deep.apk $SCRATCH/deep"
  DEEP=$R_WALL
  log "one member below $LEVELS levels: $DEEP s"
  rm -rf "$SCRATCH/deep"
fi
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
{
  echo "Measured $(date -u +%Y-%m-%d), $MEASURED, on $(grep -m1 'model name' /proc/cpuinfo |
    cut -d: -f2- | sed 's/^ *//'), $(uname -sr); every core: CPUs $CORES ($ALL_COUNT), two: CPUs $TWO;"
  echo "best of $REPS runs; load average $LOAD_BEFORE before, $LOAD_AFTER after."
  echo
  for c in "${CORPORA[@]}"; do echo "- $c: ${SUMMARY[$c]}"; done
  echo
  echo "| corpus | cores | ArkwellUnpack | pigz -dc \\| tar x | ratio | target |"
  echo "|---|--:|--:|--:|--:|--:|"
  for c in "${CORPORA[@]}"; do
    for cores in all two; do
      count=$ALL_COUNT target=0.5
      [[ "$cores" == two ]] && count=2 target=1.0
      printf '| %s | %s | %.2f s | %.2f s | %s | %s |\n' "$c" "$count" \
        "${WALL[$c|$cores|ux]}" "${WALL[$c|$cores|unpigz]}" \
        "$(ratio "${WALL[$c|$cores|ux]}" "${WALL[$c|$cores|unpigz]}")" "$target"
    done
  done
  [[ "$DEEP" != - ]] && { echo; echo "One member below $LEVELS levels: $DEEP s."; }
} >"$OUT/results.md"
cat "$OUT/results.md"
