#!/usr/bin/env bash
# Installs what is missing, builds and runs every test phase: the formatting
# and commit-subject checks, the native build and tests, the same tests under
# AddressSanitizer and UBSan, the threaded tests under ThreadSanitizer, a
# bounded fuzz run, the Debian package check, and the Windows build under Wine
# (beside the phases after the native one). Output goes to build/logs/<phase>.log;
# the console gets a line as a phase starts and one as it ends, and the tail of
# the log when it fails. A failed phase does not stop the next one.
#
# Usage: scripts/test-all.sh [--no-sanitize] [--no-fuzz] [--no-package] [--no-windows]
# The same from the environment: ARKWELL_NO_SANITIZE=1, ARKWELL_NO_FUZZ=1,
# ARKWELL_NO_PACKAGE=1, ARKWELL_NO_WINDOWS=1. --no-sanitize leaves out both
# sanitizer phases. The exit status is 1 when any phase failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Many tests wait on the programs they start: twice as many as cores keep
# the cores busy.
tests=$((jobs * 2))
logs=build/logs
tail_lines=60

usage() { sed -n 's/^# \{0,1\}//; 10,13p' "$0"; }

skip_sanitize=${ARKWELL_NO_SANITIZE:-} skip_fuzz=${ARKWELL_NO_FUZZ:-}
skip_package=${ARKWELL_NO_PACKAGE:-} skip_windows=${ARKWELL_NO_WINDOWS:-}
for argument in "$@"; do
  case $argument in
    --no-sanitize) skip_sanitize=1 ;;
    --no-fuzz) skip_fuzz=1 ;;
    --no-package) skip_package=1 ;;
    --no-windows) skip_windows=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test-all: unknown option $argument" >&2; usage >&2; exit 2 ;;
  esac
done

native() {
  cmake -S . -B build -DARKWELL_TESTS=ON
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure -j "$tests" --timeout 600
}

sanitize() {
  cmake -S . -B build-sanitize -DARKWELL_TESTS=ON -DARKWELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  cmake --build build-sanitize -j "$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j "$tests" --timeout 900
}

passed=0 failed=0
ctest_phases=() skipped=()

# Runs one phase: its command with set -e, in a subshell, output to its log.
phase() {  # key title command...
  local key=$1 title=$2 log=$logs/$1.log start=$SECONDS
  shift 2
  echo "== $key: $title (log: $log)"
  (set -e; "$@") >"$log" 2>&1 </dev/null
  phase_ended "$key" "$start" $?
}

# A phase that runs beside the next ones, in folders of its own: it is
# started now and its verdict is given by background_ended.
background_key="" background_pid="" background_start=0
background_phase() {  # key title command...
  local key=$1 title=$2 log=$logs/$1.log
  shift 2
  echo "== $key: $title, beside the next phases (log: $log)"
  (set -e; "$@") >"$log" 2>&1 </dev/null &
  background_key=$key background_pid=$! background_start=$SECONDS
}
background_ended() {
  [[ -n $background_pid ]] || return 0
  local status=0
  wait "$background_pid" || status=$?
  phase_ended "$background_key" "$background_start" "$status"
}

phase_ended() {  # key start status
  local key=$1 start=$2 status=$3 log=$logs/$1.log
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    echo "   $key: passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    echo "   $key: FAILED (status $status) in $((SECONDS - start)) s; the last $tail_lines lines of $log:"
    tail -n "$tail_lines" "$log" | sed 's/^/   | /'
  fi
  grep -qE 'tests passed, [0-9]+ tests? failed out of' "$log" && ctest_phases+=("$key")
}

chosen() { [[ -z $1 || $1 == 0 ]]; }  # a skip flag left empty or 0

optional_phase() {  # skip-flag runner key title command...
  local skip=$1 runner=$2
  shift 2
  if ! chosen "$skip"; then
    skipped+=("$1")
    echo "== $1: $2: skipped"
    return
  fi
  "$runner" "$@"
}

mkdir -p "$logs"
groups=(base format)
chosen "$skip_fuzz" && groups+=(fuzz)
chosen "$skip_package" && groups+=(package)
chosen "$skip_windows" && groups+=(windows)

phase packages "Debian packages for ${groups[*]}" scripts/install-deps.sh "${groups[@]}"
phase format "clang-format over the sources" bash scripts/check-format.sh
phase commits "commit subjects of at most 72 characters" bash scripts/check-commits.sh
phase native "the native build and its tests" native
# Wine leaves the processor idle much of the time: the Windows phase runs beside
# the others, with the native programs of build/ for the cross-host check.
optional_phase "$skip_windows" background_phase windows "the Windows build and its tests under Wine" \
  bash scripts/test-windows.sh build-win build
optional_phase "$skip_sanitize" phase sanitize "the tests under AddressSanitizer and UBSan" sanitize
optional_phase "$skip_sanitize" phase tsan "the threaded tests under ThreadSanitizer" bash scripts/test-tsan.sh
optional_phase "$skip_fuzz" phase fuzz "the reader and the library fuzzed, 60 s each" bash scripts/fuzz-smoke.sh 60
optional_phase "$skip_package" phase package "the Debian packages built, checked and run" bash scripts/test-package.sh build
background_ended

echo
for key in "${ctest_phases[@]}"; do
  echo "ctest, $key: $(grep -E 'tests passed, [0-9]+ tests? failed out of' "$logs/$key.log" | tail -n 1)"
done
[[ ${#skipped[@]} -eq 0 ]] || echo "skipped: ${skipped[*]}"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
