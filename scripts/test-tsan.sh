#!/usr/bin/env bash
# Builds the tests that drive the worker threads (the ctest label "threads":
# the archiver's member pipeline and block deflater, one worker against
# several, the unpacker's member runner and extraction) under ThreadSanitizer
# in build-tsan and runs them; the first data race ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
tests=$((jobs * 2))  # many tests wait on the programs they start

scripts/install-deps.sh base

cmake -S . -B build-tsan -DARKWELL_TESTS=ON -DARKWELL_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
# Those tests and the programs they run, not the whole tree.
cmake --build build-tsan -j "$jobs" --target arkwell_tests_threads >/dev/null
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$tests" \
  --timeout 900 -L threads --no-tests=error
