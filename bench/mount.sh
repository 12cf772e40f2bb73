#!/usr/bin/env bash
# Measures arkwell-mount on a 50,000-member archive and on archives of three
# 100 MB members (stored and scrambled; compressed and scrambled): the time
# until the mount is ready, find over the mount, reading every file through
# the mount against ArkwellUnpack /pipe of the same archive, the first open of
# a large member (its check), 10,000 random 4 KiB reads in a large stored
# scrambled member beside the same reads through a FUSE file system that only
# calls pread (bench/PreadFuse.cpp) and straight from the disk file, and the
# mount process's peak memory. Prints a Markdown table and the load average.
# Needs root (or access to /dev/fuse) and fuse3. Not a test.
# Usage: bench/mount.sh [--build DIR] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench-mount
work=/tmp/arkwell-bench/mount
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: bench/mount.sh [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

log() { echo "mount.sh: $*" >&2; }
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

log "building (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DARKWELL_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target arkwell-mount Arkwell3 ArkwellUnpack PreadFuse \
  RandomReads >/dev/null
bin=$(realpath "$build")
mount_program=$bin/mount/arkwell-mount

mkdir -p "$work"
corpus=$work/corpus
if [[ ! -f $corpus/done ]]; then
  log "building the corpora in $corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus/tiny" "$corpus/large"
  find /usr/include -type f -name '*.h' | sort >"$work/sources"
  # 50,000 slices of header text of 1 to 1,023 bytes, 100 a directory.
  perl -e '
    my ($dir, $list) = @ARGV;
    srand(20261225);
    open my $lf, "<", $list or die; chomp(my @src = <$lf>); close $lf;
    my ($i, $j) = (0, 0);
    while ($i < 50000) {
      open my $in, "<:raw", $src[$j++ % @src] or next;
      local $/; my $text = <$in>; close $in;
      next unless length $text;
      my $len = 1 + int(rand(1023));
      $len = length($text) if $len > length($text);
      my $sub = sprintf("%s/d%03d", $dir, int($i / 100));
      mkdir $sub unless -d $sub;
      open my $out, ">:raw", sprintf("%s/f%05d.txt", $sub, $i) or die "$!";
      print $out substr($text, int(rand(length($text) - $len + 1)), $len); close $out;
      $i++;
    }' "$corpus/tiny" "$work/sources"
  # Three members of 100 MB: header text, shared libraries, random bytes.
  fill() {  # size file, from the paths on standard input, cycled
    perl -e '
      my ($want, $file) = @ARGV; chomp(my @src = <STDIN>);
      open my $out, ">:raw", $file or die; my $have = 0;
      while ($have < $want) {
        for my $path (@src) {
          last if $have >= $want;
          open my $in, "<:raw", $path or next; local $/; my $data = <$in>; close $in;
          next unless defined $data && length $data;
          $data = substr($data, 0, $want - $have);
          print $out $data; $have += length $data;
        }
      }' "$1" "$2"
  }
  fill 100000000 "$corpus/large/text.txt" <"$work/sources"
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f | sort |
    fill 100000000 "$corpus/large/libs.bin"
  head -c 100000000 /dev/urandom >"$corpus/large/random.bin"
  touch "$corpus/done"
fi

archives=$work/archives
mkdir -p "$archives"
# The archivers refuse absolute paths: archive from inside the corpus.
make_archive() {  # name corpus options...
  local name=$1 tree=$2
  shift 2
  [[ -f $archives/$name.apk ]] && return
  log "archiving $tree as $name.apk"
  (cd "$corpus" && "$bin/Arkwell3" "$@" -- "$name.apk" "$tree" >/dev/null && mv "$name.apk" "$archives/")
}
make_archive tiny tiny /compress /encrypt
make_archive large-stored large /encrypt
make_archive large-compressed large /compress /encrypt

point=$work/mnt
mkdir -p "$point"
mountpoint -q "$point" && fusermount3 -u "$point"
daemon=""
cleanup() {
  mountpoint -q "$point" && { fusermount3 -u "$point" || umount -l "$point"; }
  [[ -n $daemon ]] && kill "$daemon" 2>/dev/null || true
}
trap cleanup EXIT

# A foreground mount in the background of this script; $daemon is its pid.
mount_foreground() {  # program args...
  "$@" &
  daemon=$!
  until mountpoint -q "$point"; do
    kill -0 "$daemon" 2>/dev/null || { log "the mount did not come up: $*"; exit 1; }
    sleep 0.001
  done
}
unmount() {
  fusermount3 -u "$point"
  wait "$daemon" || true
  daemon=""
}

# Time until ready: the program returns once the mount is up; the median of 5.
ready_time() {  # archive
  local times=() i start end
  for i in 1 2 3 4 5; do
    start=$(now)
    "$mount_program" "$1" "$point"
    end=$(now)
    times+=("$(elapsed "$start" "$end")")
    fusermount3 -u "$point"
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

# Every file read with cat: on one reader, or on 8 at once.
read_every_file() {  # directory readers
  local start end
  start=$(now)
  (cd "$1" && find . -type f -print0 | xargs -0 -n 500 -P "$2" cat >/dev/null)
  end=$(now)
  elapsed "$start" "$end"
}

rows=()
for name in tiny large-stored large-compressed; do
  archive=$archives/$name.apk
  tree=$corpus/${name%-*}
  cat "$archive" >/dev/null  # the archive in the page cache for every run
  members=$("$bin/ArkwellUnpack" /list -- "$archive" | tail -1)
  log "$name: $members"
  ready=$(ready_time "$archive")

  mount_foreground "$mount_program" -f "$archive" "$point"
  start=$(now)
  entries=$(find "$point" | wc -l)
  end=$(now)
  find_time=$(elapsed "$start" "$end")
  read_time=$(read_every_file "$point" 1)
  peak=$(awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$daemon/status")
  unmount
  # Again on a fresh mount, on 8 readers.
  mount_foreground "$mount_program" -f "$archive" "$point"
  parallel_time=$(read_every_file "$point" 8)
  unmount
  read_every_file "$tree" 8 >/dev/null  # into the page cache first
  disk_time=$(read_every_file "$tree" 1)

  start=$(now)
  "$bin/ArkwellUnpack" /pipe -- "$archive" >/dev/null
  end=$(now)
  pipe_time=$(elapsed "$start" "$end")
  ratio=$(awk -v a="$read_time" -v b="$pipe_time" 'BEGIN { printf "%.2f", a / b }')
  rows+=("| $name | $entries | $ready | $find_time | $read_time | $pipe_time | $ratio | $parallel_time | $disk_time | $peak |")
done

# The first open of a 100 MB member checks all of it; then random reads.
# Three rounds, each through a fresh mount of each kind in turn, so that
# both meet the same load; each round's median is shown and the middle one
# leads.
random_rows=()
declare -A rounds first_opens peaks
for round in 1 2 3; do
  for name in large-stored large-compressed; do
    mount_foreground "$mount_program" -f "$archives/$name.apk" "$point"
    start=$(now)
    head -c 1 "$point/libs.bin" >/dev/null
    end=$(now)
    first_opens[$name]+=" $(elapsed "$start" "$end")"
    rounds[$name]+=" $("$bin/tests/RandomReads" "$point/libs.bin" 10000 4096 "$round" | cut -d' ' -f2)"
    peaks[$name]+=" $(awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$daemon/status")"
    unmount
  done
  mount_foreground "$bin/tests/PreadFuse" "$corpus/large/libs.bin" "$point"
  rounds[pread]+=" $("$bin/tests/RandomReads" "$point/data" 10000 4096 "$round" | cut -d' ' -f2)"
  unmount
  cat "$corpus/large/libs.bin" >/dev/null
  rounds[disk]+=" $("$bin/tests/RandomReads" "$corpus/large/libs.bin" 10000 4096 "$round" | cut -d' ' -f2)"
done
middle() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n 2p; }
shown() { echo "$(middle "$1") ($(echo $1 | sed 's/ /, /g'))"; }
for name in large-stored large-compressed; do
  random_rows+=("| arkwell-mount, $name | $(middle "${first_opens[$name]}") | $(shown "${rounds[$name]}") | $(middle "${peaks[$name]}") |")
done
random_rows+=("| PreadFuse (pread only) | - | $(shown "${rounds[pread]}") | - |")
random_rows+=("| pread of the file, no FUSE (page cache) | - | $(shown "${rounds[disk]}") | - |")

echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores; load average: $(uptime | sed 's/.*load average: //')"
echo
echo "| Archive | Entries | Ready (s) | find (s) | Read every file (s) | ArkwellUnpack /pipe (s) | Ratio | 8 readers (s) | The same files on disk (s) | Peak memory (MiB) |"
echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
printf '%s\n' "${rows[@]}"
echo
echo "| 10,000 random 4 KiB reads of libs.bin (100 MB) | First open (s) | Median µs a read (each round) | Peak memory (MiB) |"
echo "|---|--:|--:|--:|"
printf '%s\n' "${random_rows[@]}"
