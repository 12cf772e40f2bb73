#!/usr/bin/env bash
# Fails when a C or C++ file of the project differs from what clang-format
# (the repository's .clang-format) would make of it, and names the lines.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh format

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --version
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format asks"
