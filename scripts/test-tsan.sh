#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer in build-tsan and runs those that
# drive the worker threads; the first data race ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh base

cmake -S . -B build-tsan -DARKWELL_TESTS=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$jobs" >/dev/null
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  --timeout 900 -R 'Pipeline|Parallel|DeflateOnWorkers|MemberRunner|ExtractMode'
