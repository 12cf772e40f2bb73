#!/usr/bin/env bash
# Peak memory of ArkwellUnpack reading large directories: an archive of many
# empty members with distinct names, one of fewer members with 64 KiB names,
# and a directory bomb (one record repeated) that must be refused at its
# second record. Not part of the test suite: the
# figures depend on the C library's allocator.
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'USAGE'
Usage: bench/directory-memory.sh [options]
  --build DIR      build directory holding ArkwellUnpack and tests/DirectoryArchive
                   (default <repo>/build; built when missing)
  --unpack PATH    the ArkwellUnpack to measure (default DIR/ArkwellUnpack), e.g. an
                   older build's to compare
  --names N        members of the distinct-names archive (default 2000000)
  --long N         members of the archive of 64 KiB names (default 16384: 1 GiB)
  --bomb MIB       size of the bomb's directory in MiB (default 512)
  --out DIR        where the archives are written (default /tmp/arkwell-bench/directory)
USAGE
}

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$REPO/build UNPACK="" NAMES=2000000 LONG=16384 BOMB=512 OUT=/tmp/arkwell-bench/directory
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) BUILD="$2"; shift ;;
    --unpack) UNPACK="$2"; shift ;;
    --names) NAMES="$2"; shift ;;
    --long) LONG="$2"; shift ;;
    --bomb) BOMB="$2"; shift ;;
    --out) OUT="$2"; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
UNPACK=${UNPACK:-$BUILD/ArkwellUnpack}

if [[ ! -x /usr/bin/time ]]; then
  echo "GNU time is missing: apt-get install time" >&2
  exit 1
fi
if [[ ! -x $BUILD/tests/DirectoryArchive || ! -x $BUILD/ArkwellUnpack ]]; then
  cmake -S "$REPO" -B "$BUILD" -DARKWELL_TESTS=ON >/dev/null
  cmake --build "$BUILD" -j6 --target DirectoryArchive ArkwellUnpack >/dev/null
fi

mkdir -p "$OUT"
"$BUILD/tests/DirectoryArchive" names "$NAMES" "$OUT/names.apk"
"$BUILD/tests/DirectoryArchive" long "$LONG" "$OUT/long.apk"
"$BUILD/tests/DirectoryArchive" bomb "$BOMB" "$OUT/bomb.apk"

# Runs ArkwellUnpack with its arguments (absolute paths after "--"); prints
# peak RSS, time and exit status.
measure() {
  local label=$1
  shift
  local report status
  report=$(mktemp)
  status=0
  /usr/bin/time -v -o "$report" "$UNPACK" "$@" >/dev/null 2>"$report.err" || status=$?
  printf '%-34s %10s KiB max RSS %8s s  exit %s\n' "$label" \
    "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")" \
    "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$report")" "$status"
  rm -f "$report" "$report.err"
}

echo "ArkwellUnpack: $UNPACK"
printf 'names.apk: %s members, %s bytes; long.apk: %s members, %s bytes; bomb.apk: %s MiB directory, %s bytes\n' \
  "$NAMES" "$(stat -c %s "$OUT/names.apk")" "$LONG" "$(stat -c %s "$OUT/long.apk")" "$BOMB" \
  "$(stat -c %s "$OUT/bomb.apk")"
measure "/list, $NAMES distinct names" /list -- "$OUT/names.apk"
measure "/test, $NAMES distinct names" /test -- "$OUT/names.apk"
measure "/list, $LONG names of 64 KiB" /list -- "$OUT/long.apk"
measure "/list, $BOMB MiB bomb" /list -- "$OUT/bomb.apk"
