#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in build-fuzz: ReaderFuzz
# on the archive reader and LibraryFuzz on libarkwell's C API. Seeds them with
# archives the built archivers write and runs each for a bounded time.
# Usage: scripts/fuzz-smoke.sh [seconds per target] (default 60).
# Known crash inputs in tests/fuzz/regressions are replayed first by both.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh base fuzz

cmake -S . -B build-fuzz -DARKWELL_FUZZ=ON -DARKWELL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target ReaderFuzz LibraryFuzz Arkwell2 Arkwell3 >/dev/null

# Seeds: every option combination of both archivers over the sample tree and
# over a tree of a few small files.
corpus=build-fuzz/corpus
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$corpus" "$scratch/small/sub" "$scratch/empty"
printf 'abc' >"$scratch/small/a.txt"
: >"$scratch/small/sub/e.dat"
printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n%.0s' 1 2 3 4 >"$scratch/small/sub/packed.txt"
for program in Arkwell2 Arkwell3; do
  for tree in examples/sample "$scratch/small" "$scratch/empty"; do
    for options in "" "/compress" "/encrypt" "/compress /encrypt"; do
      name="$program-$(basename "$tree")-${options// /}"
      # shellcheck disable=SC2086
      "build-fuzz/$program" $options -- "$corpus/${name//\//}.apk" "$tree" >/dev/null
    done
  done
done

# A seed of the taken-apart form (see tests/fuzz/ArchiveFromInput.h): generation 2,
# a 3-byte data area "abc", one raw record a.txt at offset 12 with its CRC-32.
printf '\x00\x03\x00abca.txt\x00\x0c\x00\x00\x00\x03\x00\x00\x00\x00\x03\x00\x00\x00\xc2\x41\x24\x35\x00\x00\x00\x00' \
  >"$corpus/parts-raw-member"

# The targets run side by side, each on a corpus of its own (they share the
# seeds), so that the phase takes the time of one; their output follows in turn.
fuzz() {  # target
  local target=$1
  echo "== $target for $seconds seconds"
  if compgen -G "tests/fuzz/regressions/*" >/dev/null; then
    "build-fuzz/tests/fuzz/$target" tests/fuzz/regressions/*
  fi
  mkdir -p "build-fuzz/corpus-$target"
  "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
    "build-fuzz/corpus-$target" "$corpus"
}
pids=()
for target in ReaderFuzz LibraryFuzz; do
  fuzz "$target" >"$scratch/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for index in 0 1; do
  wait "${pids[$index]}" || status=1
done
cat "$scratch/ReaderFuzz.log" "$scratch/LibraryFuzz.log"
exit "$status"
