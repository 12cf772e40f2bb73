#!/usr/bin/env bash
# Checks that the layers only point down: every #include of a project header
# goes to the including file's own layer or to one below it, and archiver/,
# unpacker/ and library/ on top never include each other. The build targets
# are checked the same way: each target links only targets of its own layer
# or of the layers below, and the console (arkwell_console) is linked by the
# programs alone, never by libarkwell. mount/ includes the library's public
# header alone and links the library's targets, as a program outside the
# repository would.
#
#                                      mount/
#                                        |
#   archiver/   unpacker/   library/ (with its public include/arkwell/)
#         \         |          /
#                engine/
#                format/
#                transforms/
#                platform/
#
# Usage: scripts/check-layers.sh [ROOT [TARGET_GRAPH]]   (default: the repository)
#   TARGET_GRAPH  the targets' link graph, as `cmake --graphviz` writes it;
#                 without it, ROOT is configured into a scratch folder (tests
#                 off) to make one, unless ROOT has no CMakeLists.txt
# Prints one line per include or link that points the wrong way; exits 1 if
# any does.
set -euo pipefail
export LC_ALL=C
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
graph=${2:-}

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
  [mount]="arkwell"
)
# The layers each layer may link besides those it may include.
declare -A links_below=(
  [mount]="library"
)
# Where each layer's files are, relative to the root.
declare -A folder=(
  [platform]=platform [transforms]=transforms [format]=format [engine]=engine [archiver]=archiver
  [unpacker]=unpacker [library]=library [arkwell]=include/arkwell [mount]=mount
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

# The layer of each target the project defines (with the tests off).
declare -A target_layer=(
  [arkwell_platform]=platform [arkwell_console]=platform [arkwell_transforms]=transforms
  [arkwell_format]=format [arkwell_engine]=engine
  [arkwell_archiver]=archiver [Arkwell2]=archiver [Arkwell3]=archiver
  [arkwell_unpack]=unpacker [ArkwellUnpack]=unpacker
  [arkwell_api]=library [arkwell]=library [arkwell_static]=library
  [arkwell-mount]=mount
)

if [[ -z $graph && -f $root/CMakeLists.txt ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cmake -S "$root" -B "$scratch" -DARKWELL_TESTS=OFF --graphviz="$scratch/targets.dot" >/dev/null
  graph=$scratch/targets.dot
fi
if [[ -n $graph ]]; then
  # Edges read: "node1" -> "node2" [ style = dotted ] // from -> to
  while read -r from to; do
    # Targets from outside the project (ZLIB::ZLIB, Threads::Threads,
    # PkgConfig::FUSE3 and the library files it names).
    [[ $to == *::* || $to == /* || $from == *::* ]] && continue
    for target in "$from" "$to"; do
      if [[ -z ${target_layer[$target]:-} ]]; then
        echo "target $target: no layer is known for it"
        wrong=$((wrong + 1))
      fi
    done
    [[ -n ${target_layer[$from]:-} && -n ${target_layer[$to]:-} ]] || continue
    layer=${target_layer[$from]} target=${target_layer[$to]}
    if [[ " $layer ${below[$layer]} ${links_below[$layer]:-} " != *" $target "* ]]; then
      echo "target $from (the $layer layer) links $to (the $target layer)"
      wrong=$((wrong + 1))
    elif [[ $to == arkwell_console && $layer != archiver && $layer != unpacker &&
      $from != arkwell_console ]]; then
      echo "target $from links the console, which only the programs may"
      wrong=$((wrong + 1))
    fi
  done < <(sed -nE 's|^.*-> "node[0-9]+".*// (.+) -> (.+)$|\1 \2|p' "$graph" | sort -u)
fi

if [[ $wrong -gt 0 ]]; then
  echo "$wrong includes or links point up or across the layers" >&2
  exit 1
fi
echo "layers point down"
