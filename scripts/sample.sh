#!/usr/bin/env bash
# Installs what is missing, builds, and archives the bundled sample tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base
cmake -S . -B build -DARKWELL_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
./build/Arkwell3 /compress /encrypt sample.apk examples/sample
echo "wrote sample.apk ($(stat -c %s sample.apk) bytes)"
