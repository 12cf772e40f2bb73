#!/usr/bin/env bash
# Installs what is missing, builds the programs, archives the bundled sample
# tree into sample.apk and lists it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target Arkwell2 Arkwell3 ArkwellUnpack >/dev/null
./build/Arkwell3 /compress /encrypt sample.apk examples/sample
./build/ArkwellUnpack /list sample.apk
