#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the native build, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh base

echo "== native build and tests"
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DARKWELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j "$jobs" >/dev/null
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900
