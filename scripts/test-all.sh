#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the native build, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, a bounded
# fuzz run on the archive reader, the Debian package check, and the Windows
# build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh base

echo "== native build and tests"
cmake -S . -B build -DARKWELL_TESTS=ON >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DARKWELL_TESTS=ON -DARKWELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j "$jobs" >/dev/null
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900

echo "== fuzzing the archive reader"
bash scripts/fuzz-smoke.sh 60

echo "== Debian package"
bash scripts/test-package.sh build

echo "== Windows build under Wine"
bash scripts/test-windows.sh
