#!/usr/bin/env bash
# Checks that the layers only point down: every #include of a project header
# goes to the including file's own layer or to one below it, and archiver/,
# unpacker/ and library/ on top never include each other.
#
#   archiver/   unpacker/   library/ (with its public include/arkwell/)
#         \         |          /
#                engine/
#                format/
#                transforms/
#                platform/
#
# Usage: scripts/check-layers.sh [ROOT]   (default: the repository)
# Prints one line per include that points the wrong way; exits 1 if any does.
set -euo pipefail
export LC_ALL=C
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The layers each layer may include besides its own.
declare -A below=(
  [platform]=""
  [transforms]="platform"
  [format]="transforms platform"
  [engine]="format transforms platform"
  [archiver]="engine format transforms platform"
  [unpacker]="engine format transforms platform"
  [library]="arkwell engine format transforms platform"
  [arkwell]=""
)
# Where each layer's files are, relative to the root.
declare -A folder=(
  [platform]=platform [transforms]=transforms [format]=format [engine]=engine [archiver]=archiver
  [unpacker]=unpacker [library]=library [arkwell]=include/arkwell
)

wrong=0
for layer in "${!folder[@]}"; do
  dir=$root/${folder[$layer]}
  [[ -d $dir ]] || continue
  while IFS=: read -r file line target; do
    [[ " $layer ${below[$layer]} " == *" $target "* ]] && continue
    echo "${file#"$root"/}:$line: the $layer layer includes $target/"
    wrong=$((wrong + 1))
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z]+/' "$dir" |
    sed -E 's/^([^:]*):([0-9]+):[^"<]*["<]([a-z]+)\/.*/\1:\2:\3/' |
    grep -E ":($(
      IFS='|'
      echo "${!folder[*]}"
    ))$" || true)
done

if [[ $wrong -gt 0 ]]; then
  echo "$wrong includes point up or across the layers" >&2
  exit 1
fi
echo "layers point down"
