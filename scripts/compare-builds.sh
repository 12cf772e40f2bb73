#!/usr/bin/env bash
# Runs the archivers of two builds on the same trees, with every option
# combination and both generations, and compares the archives, standard
# output, standard error and exit status byte for byte; then runs each
# build's ArkwellUnpack on every archive its archivers left (/list, /test,
# /pipe and extraction) and compares the same, the extracted trees included.
# For changes that must not change what the programs do.
#
# Usage: scripts/compare-builds.sh BEFORE_DIR AFTER_DIR [TREE...]
#   BEFORE_DIR, AFTER_DIR  build directories holding Arkwell2, Arkwell3 and
#                          ArkwellUnpack
#   TREE                   source trees to archive (default: examples/sample
#                          and /usr/include)
#
# Besides the trees given it archives a small tree of its own (an unreadable
# file, an empty file, a dangling link, a FIFO, subdirectories) and one
# holding the archive, and makes the runs that end in a message or an error (bad
# command lines, a missing source, an archive that cannot be created, a full
# device, a file of 2 GiB). Run as root, every run is made as an unprivileged
# user (setpriv), so that the unreadable file is unreadable.
#
# Prints one line per difference and a summary; exits 1 when anything differs.
set -euo pipefail
export LC_ALL=C

if [[ $# -lt 2 ]]; then
  sed -n '7,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
before=$1 after=$2
shift 2
trees=("$@")
if [[ ${#trees[@]} -eq 0 ]]; then trees=("$repo/examples/sample" /usr/include); fi

scratch=$(mktemp -d /tmp/arkwell-compare.XXXXXX)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# The programs are copied next to the runs, where an unprivileged user can
# reach them.
for side in before after; do
  dir=$before
  [[ $side == after ]] && dir=$after
  mkdir "$scratch/$side"
  for program in Arkwell2 Arkwell3 ArkwellUnpack; do
    if [[ ! -x "$dir/$program" ]]; then
      echo "no $program in $dir" >&2
      exit 2
    fi
    cp "$dir/$program" "$scratch/$side/"
  done
done
chmod -R a+rx "$scratch/before" "$scratch/after"

prefix=()
if [[ $(id -u) -eq 0 ]]; then
  prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# Trees given on the command line are copied in when the run's user could not
# read them where they are.
copied=()
for tree in "${trees[@]}"; do
  tree=$(cd "$tree" && pwd)
  if [[ ${#prefix[@]} -gt 0 ]] && ! "${prefix[@]}" test -r "$tree" -a -x "$tree"; then
    mkdir -p "$scratch/trees"
    cp -a "$tree" "$scratch/trees/"
    tree="$scratch/trees/$(basename "$tree")"
    chmod -R a+rX "$tree"
  fi
  copied+=("$tree")
done

# The small tree of its own.
own="$scratch/own"
mkdir -p "$own/sub/deeper" "$own/empty-dir"
printf 'abc' >"$own/a.txt"
: >"$own/empty.dat"
printf 'secret' >"$own/unreadable.txt"
chmod 000 "$own/unreadable.txt"
ln -s "$own/nowhere" "$own/dangling"
mkfifo "$own/fifo"
printf 'text text text text text text text text\n%.0s' {1..200} >"$own/sub/repeated.txt"
head -c 70000 /dev/urandom >"$own/sub/deeper/noise.bin"
chmod -R a+rX "$own" 2>/dev/null || true
chmod 000 "$own/unreadable.txt"
copied+=("$own")

# A tree holding a file of 2 GiB, where the file system makes it sparse.
large="$scratch/large"
mkdir "$large"
printf 'x' >"$large/small.txt"
truncate -s 2G "$large/huge.bin" 2>/dev/null || rm -f "$large/huge.bin"
chmod -R a+rX "$large"

differences=0
cases=0

# run SIDE CASE ARGUMENTS...: runs in $scratch/runs/SIDE/CASE, after
# $setup (when set) has prepared that directory.
run() {
  local side=$1 name=$2
  shift 2
  local dir="$scratch/runs/$side/$name"
  mkdir -p "$dir"
  if [[ -n ${setup:-} ]]; then "$setup" "$dir"; fi
  chmod -R a+rwX "$dir"
  local status=0
  (cd "$dir" && "${prefix[@]}" "$@" >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}

# Every file the two runs left (the archive, stdout, stderr, status) must be
# the same.
compare() {
  local name=$1
  cases=$((cases + 1))
  if ! diff -rq "$scratch/runs/before/$name" "$scratch/runs/after/$name" >"$scratch/diff" 2>&1; then
    sed "s|^|DIFFERS: $name: |" "$scratch/diff"
    differences=$((differences + 1))
  fi
}

# case_of NAME PROGRAM ARGUMENTS...: the same run with both builds.
case_of() {
  local name=$1 program=$2
  shift 2
  run before "$name" "$scratch/before/$program" "$@"
  run after "$name" "$scratch/after/$program" "$@"
  compare "$name"
}

# A source tree in the run's directory with the archive inside it.
archive_inside() {
  mkdir -p "$1/src/sub"
  printf 'abc' >"$1/src/a.txt"
  printf 'def' >"$1/src/sub/b.txt"
}

options=("" "/compress" "/encrypt" "/compress /encrypt")
index=0
for tree in "${copied[@]}"; do
  index=$((index + 1))
  for program in Arkwell2 Arkwell3; do
    for option in "${options[@]}"; do
      label=${option//\//}
      label=${label// /-}
      # shellcheck disable=SC2086  # the options are words
      case_of "tree$index-$program-${label:-plain}" "$program" $option out.apk -- "$tree"
    done
  done
done

for program in Arkwell2 Arkwell3; do
  case_of "$program-no-arguments" "$program"
  case_of "$program-one-path" "$program" out.apk
  case_of "$program-unknown-option" "$program" /c out.apk -- "$own"
  case_of "$program-missing-source" "$program" out.apk -- "$scratch/missing"
  case_of "$program-uncreatable-archive" "$program" -- "$scratch/missing/out.apk" "$own"
  case_of "$program-full-device" "$program" /compress -- /dev/full "$own"
  if [[ -e "$large/huge.bin" ]]; then
    case_of "$program-file-of-2-GiB" "$program" out.apk -- "$large"
  fi
  setup=archive_inside case_of "$program-archive-inside" "$program" /encrypt src/out.apk src
done

# ArkwellUnpack of each side on the archives of the same side's archivers,
# given as in.apk in a case directory of its own.
with_archive() {
  ln "$archive_source/out.apk" "$1/in.apk"
}
for made in "$scratch"/runs/before/*/; do
  made=$(basename "$made")
  [[ -f "$scratch/runs/before/$made/out.apk" && -f "$scratch/runs/after/$made/out.apk" ]] || continue
  for mode in /list /test /pipe extract; do
    name="$made-unpack-${mode#/}"
    for side in before after; do
      archive_source="$scratch/runs/$side/$made"
      arguments=("$mode" in.apk)
      [[ $mode == extract ]] && arguments=(in.apk target)
      setup=with_archive run "$side" "$name" "$scratch/$side/ArkwellUnpack" "${arguments[@]}"
      # What /pipe wrote is compared as a checksum; the stream can be large.
      if [[ $mode == /pipe ]]; then
        sha256sum <"$scratch/runs/$side/$name/stdout" >"$scratch/runs/$side/$name/stdout.sha256"
        rm "$scratch/runs/$side/$name/stdout"
      fi
    done
    compare "$name"
    # Trees extracted from /usr/include take room: gone once compared.
    rm -rf "$scratch/runs/before/$name/target" "$scratch/runs/after/$name/target"
  done
done

echo "$cases cases, $differences differences (trees: ${copied[*]})"
[[ $differences -eq 0 ]]
