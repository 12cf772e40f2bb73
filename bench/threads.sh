#!/usr/bin/env bash
# Counts the threads of an archiving run (Arkwell3 /compress /encrypt) and of
# an extraction run (ArkwellUnpack) on 2, 4 and 8 cores: the most that
# /proc/<pid>/task held while each ran, sampled without forking. The engine
# keeps them to N + 3 on N cores: N workers, the main thread, the committer
# and the signal thread.
#
# Usage: bench/threads.sh [--build DIR] [--tree DIR] [--cores "2 4 8"]
#   --build DIR  build holding Arkwell3 and ArkwellUnpack (default build/)
#   --tree DIR   tree to archive and extract (default /usr/include)
#   --cores LIST core counts (default "2 4 8"); the cores are the first of
#                those this script may use (its affinity mask)
# Prints a markdown table; exits 1 when a run had more than N + 3 threads.
# Not a test: it needs Linux's /proc and runs for a few seconds a line.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build tree=/usr/include counts="2 4 8"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift ;;
    --tree) tree=$2; shift ;;
    --cores) counts=$2; shift ;;
    *) sed -n '8,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
for program in Arkwell3 ArkwellUnpack; do
  [[ -x $build/$program ]] || { echo "no $program in $build" >&2; exit 2; }
done

# The cores this script may use, in order, from its affinity list ("2-5,9").
allowed=()
IFS=, read -r -a ranges < <(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
for range in "${ranges[@]}"; do
  if [[ $range == *-* ]]; then
    for ((core = ${range%-*}; core <= ${range#*-}; core++)); do allowed+=("$core"); done
  else
    allowed+=("$range")
  fi
done

scratch=$(mktemp -d /tmp/arkwell-threads.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Runs the command pinned to the first n cores; sets PEAK to the most
# threads it had at once.
peak_threads() {  # n command...
  local n=$1 tasks
  shift
  local cores
  cores=$(IFS=,; echo "${allowed[*]:0:$n}")
  taskset -c "$cores" "$@" >/dev/null 2>"$scratch/stderr" &
  local pid=$!
  PEAK=0
  while [[ -d /proc/$pid/task ]]; do
    tasks=(/proc/"$pid"/task/*)
    [[ ${#tasks[@]} -gt $PEAK && -e ${tasks[0]} ]] && PEAK=${#tasks[@]}
  done
  wait "$pid" || { cat "$scratch/stderr" >&2; echo "failed: $*" >&2; exit 1; }
}

over=0
echo "| cores N | archiving: threads | extraction: threads | at most N + 3 |"
echo "|--:|--:|--:|--:|"
for n in $counts; do
  if [[ $n -gt ${#allowed[@]} ]]; then
    echo "| $n | - | - | only ${#allowed[@]} cores allowed |"
    continue
  fi
  rm -rf "$scratch/a.apk" "$scratch/x"
  peak_threads "$n" "$build/Arkwell3" /compress /encrypt -- "$scratch/a.apk" "$tree"
  archiving=$PEAK
  mkdir "$scratch/x"
  peak_threads "$n" "$build/ArkwellUnpack" -- "$scratch/a.apk" "$scratch/x"
  extraction=$PEAK
  limit=$((n + 3))
  [[ $archiving -le $limit && $extraction -le $limit ]] || over=1
  echo "| $n | $archiving | $extraction | $limit |"
done
exit $over
