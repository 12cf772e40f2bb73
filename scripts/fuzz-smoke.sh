#!/usr/bin/env bash
# Builds the libFuzzer target on the archive reader (clang, ASan, UBSan) in
# build-fuzz, seeds it with archives the built archivers write, and runs it for
# a bounded time. Usage: scripts/fuzz-smoke.sh [seconds] (default 60).
# Known crash inputs in tests/fuzz/regressions are replayed first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh base fuzz

cmake -S . -B build-fuzz -DARKWELL_FUZZ=ON -DARKWELL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target ReaderFuzz Arkwell2 Arkwell3 >/dev/null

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

# A seed of the taken-apart form (see tests/fuzz/ReaderFuzz.cpp): generation 2,
# a 3-byte data area "abc", one raw record a.txt at offset 12 with its CRC-32.
printf '\x00\x03\x00abca.txt\x00\x0c\x00\x00\x00\x03\x00\x00\x00\x00\x03\x00\x00\x00\xc2\x41\x24\x35\x00\x00\x00\x00' \
  >"$corpus/parts-raw-member"

if compgen -G "tests/fuzz/regressions/*" >/dev/null; then
  build-fuzz/tests/fuzz/ReaderFuzz tests/fuzz/regressions/*
fi
build-fuzz/tests/fuzz/ReaderFuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus"
