#!/usr/bin/env bash
# Times Arkwell against zip, gzip, pigz and tar on corpora built from system
# files, with every core it may use and with two of them (the first two of its
# affinity mask), and checks the speed, size and memory
# targets; the /compress runs also on one core, whose CPU time divided by the
# cores is the limit each /compress run is set against;
# then ArkwellUnpack against unzip, gzip, pigz and tar on the src, tiny and
# large corpora, every extracted tree compared with its corpus. Draws the
# archivers' wall times as an SVG picture.
# Not part of the test suite: timings depend on the machine and its load.
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: bench/compare.sh [options]
  --quick            small corpora (5 to 20 MB each, 5,000 tiny files), for trying it out
  --corpus DIR       where corpora are built and kept (default /tmp/arkwell-bench/corpus-full|-quick)
  --out DIR          results and scratch archives (default /tmp/arkwell-bench/out-full|-quick)
  --build DIR        build directory (default <repo>/build-bench; must be git-ignored)
  --rev REV          commit to build and measure (default HEAD), exported with git archive
  --working-tree     build the checkout as it is instead of a commit
  --binaries DIR     use Arkwell2/Arkwell3/ArkwellUnpack from DIR, build nothing
  --baseline DIR     also time the Arkwell2/Arkwell3/ArkwellUnpack in DIR, each run
                     right after ours, and compare their ratios with ours
  --reps N           repetitions of runs shorter than --short seconds, best kept (default 3)
  --short S          runs shorter than S seconds are repeated (default 2)
  --only LIST        comma-separated corpora to run (src,docs,libs,large,tiny)
  --rebuild-corpus   rebuild corpora even when they are up to date
  --corpus-only      build the corpora (--only) and stop: for the other benchmarks
Writes results.md (tables and targets), results.tsv (raw) and results.svg (wall
times against the peers, drawn with gnuplot) to the output directory.
EOF
}

QUICK=0 CORPUS="" OUT="" BUILD="" REV=HEAD WORKING_TREE=0 BINARIES="" BASELINE="" REPS=3 SHORT=2
ONLY="src,docs,libs,large,tiny" REBUILD_CORPUS=0 CORPUS_ONLY=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) QUICK=1 ;;
    --corpus) CORPUS="$2"; shift ;;
    --out) OUT="$2"; shift ;;
    --build) BUILD="$2"; shift ;;
    --rev) REV="$2"; shift ;;
    --working-tree) WORKING_TREE=1 ;;
    --binaries) BINARIES="$2"; shift ;;
    --baseline) BASELINE="$2"; shift ;;
    --reps) REPS="$2"; shift ;;
    --short) SHORT="$2"; shift ;;
    --only) ONLY="$2"; shift ;;
    --rebuild-corpus) REBUILD_CORPUS=1 ;;
    --corpus-only) CORPUS_ONLY=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

REPO=$(cd "$(dirname "$0")/.." && pwd)
MODE=full; [[ $QUICK -eq 1 ]] && MODE=quick
CORPUS=${CORPUS:-/tmp/arkwell-bench/corpus-$MODE}
OUT=${OUT:-/tmp/arkwell-bench/out-$MODE}
BUILD=${BUILD:-$REPO/build-bench}
NPROC=$(nproc)
# The cores this script may use, in order ("2-5,9" -> 2 3 4 5 9): the
# two-core and one-core runs are pinned to the first of them.
ALLOWED=()
IFS=, read -r -a ranges < <(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
for range in "${ranges[@]}"; do
  if [[ $range == *-* ]]; then
    for ((core = ${range%-*}; core <= ${range#*-}; core++)); do ALLOWED+=("$core"); done
  else
    ALLOWED+=("$range")
  fi
done
PIN_TWO="taskset -c ${ALLOWED[0]},${ALLOWED[1]:-${ALLOWED[0]}}"
PIN_ONE="taskset -c ${ALLOWED[0]}"
START_TIME=$(date +%s)

# Corpus sizes in MB (files for tiny).
if [[ $QUICK -eq 1 ]]; then
  SRC_MB=20 DOC_MB=15 LIB_MB=8 LARGE_MB=5 TINY_FILES=5000
else
  SRC_MB=262 DOC_MB=160 LIB_MB=150 LARGE_MB=100 TINY_FILES=50000
fi
LARGE_COUNT=3

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
die() { echo "compare.sh: $*" >&2; exit 1; }

mkdir -p "$OUT" "$CORPUS"
SCRATCH=$(mktemp -d "$OUT/scratch.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# ---------------------------------------------------------------- tools
install_peers() {
  local wanted=() package
  for package in zip unzip pigz gzip tar time util-linux findutils coreutils diffutils \
    gnuplot-nox; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      wanted+=("$package")
  done
  [[ ${#wanted[@]} -eq 0 ]] && return 0
  log "installing ${wanted[*]}"
  local sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${wanted[@]}" >/dev/null
}

build_binaries() {
  if [[ -n "$BINARIES" ]]; then
    BIN=$(cd "$BINARIES" && pwd)
    MEASURED="binaries in $BIN"
    return
  fi
  if git -C "$REPO" rev-parse --git-dir >/dev/null 2>&1; then
    mkdir -p "$BUILD"
    git -C "$REPO" check-ignore -q "$BUILD" 2>/dev/null ||
      log "warning: $BUILD is not git-ignored"
  fi
  local source
  if [[ $WORKING_TREE -eq 1 ]]; then
    source=$REPO
    MEASURED="working tree at $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo '?')"
    [[ -n "$(git -C "$REPO" status --porcelain --untracked-files=no 2>/dev/null)" ]] &&
      MEASURED+=" (with uncommitted changes)"
  else
    # An exported commit keeps others' uncommitted edits out of the measurement.
    local sha
    sha=$(git -C "$REPO" rev-parse --verify "$REV^{commit}") || die "unknown revision $REV"
    source=$BUILD/src
    rm -rf "$source"
    mkdir -p "$source"
    git -C "$REPO" archive "$sha" | tar -x -C "$source"
    MEASURED="commit $(git -C "$REPO" rev-parse --short "$sha")"
  fi
  log "building release binaries from $MEASURED"
  cmake -S "$source" -B "$BUILD/release" -DCMAKE_BUILD_TYPE=Release -DARKWELL_TESTS=OFF >/dev/null
  cmake --build "$BUILD/release" -j "$NPROC" --target Arkwell2 Arkwell3 ArkwellUnpack >/dev/null
  BIN=$BUILD/release
}

# ---------------------------------------------------------------- corpora
NL=$'\n'
# Prints "size path" of regular files below the roots, storable names only.
list_files() {
  find "$@" -type f ! -name '*\\*' ! -name "*${NL}*" -printf '%s %p\n' 2>/dev/null || true
}

# Deterministic shuffle so capped corpora still mix every source.
shuffle() { shuf --random-source=<(yes arkwell-bench); }

# Keeps lines until the cap (bytes) is reached; skips files above max bytes.
# Reads all its input so that the writer upstream never sees a broken pipe.
cap_list() {
  awk -v cap="$1" -v max="$2" '{
    size = $1; path = substr($0, length($1) + 2)
    if (total >= cap || size > max) next
    print path; total += size
  }'
}

copy_tree() {  # list dest
  mkdir -p "$2"
  sed 's|^/||' "$1" | sort | tar -C / --no-recursion -cf - -T - | tar -C "$2" -xf -
  chmod -R u+rwX "$2"
}

# Fills file with size_mb MB of the listed files, concatenated (cycled if short).
fill_file() {  # list size_mb file
  perl -e '
    my ($list, $want, $file) = @ARGV;
    open my $lf, "<", $list or die "$list: $!"; chomp(my @src = <$lf>); close $lf;
    open my $out, ">:raw", $file or die "$file: $!";
    my ($have, $progress) = (0, 1);
    while ($have < $want && $progress) {
      $progress = 0;
      for my $path (@src) {
        last if $have >= $want;
        open my $in, "<:raw", $path or next;
        local $/; my $data = <$in>; close $in;
        next unless defined $data && length $data;
        $data = substr($data, 0, $want - $have) if length($data) > $want - $have;
        print $out $data; $have += length $data; $progress = 1;
      }
    }
    close $out or die "$file: $!";
    die "could not fill $file\n" if $have < $want;' "$1" "$(($2 * 1000000))" "$3"
}

SRC_ROOTS=(/usr/include /usr/lib/gcc /usr/lib/python3 /usr/lib/python3.* /usr/share/perl
  /usr/share/perl5 /usr/lib/x86_64-linux-gnu/perl /usr/lib/x86_64-linux-gnu/perl-base
  /usr/share/cmake-* /usr/src /usr/share/mingw-w64 /usr/lib/llvm-*/include)
list_source_text() {
  local roots=() r
  for r in "${SRC_ROOTS[@]}"; do [[ -d "$r" ]] && roots+=("$r"); done
  find "${roots[@]}" -type f ! -name '*\\*' ! -name "*${NL}*" \
    \( -path '*/include/*' -o -name '*.[ch]' -o -name '*.[ch]pp' -o -name '*.cc' -o -name '*.hh' \
       -o -name '*.tcc' -o -name '*.inc' -o -name '*.def' -o -name '*.py' -o -name '*.pm' \
       -o -name '*.pl' -o -name '*.pod' -o -name '*.cmake' -o -name '*.txt' \) \
    ! -name '*.gch' ! -name '*.pyc' ! -name '*.so*' ! -name '*.a' ! -name '*.o' \
    -printf '%s %p\n' 2>/dev/null || true
}

corpus_stamp() { echo "v1 $MODE $SRC_MB $DOC_MB $LIB_MB $LARGE_MB $LARGE_COUNT $TINY_FILES $1"; }

build_corpus() {
  local name=$1 dir=$CORPUS/$1 stamp=$CORPUS/$1.stamp lists=$CORPUS/lists
  if [[ $REBUILD_CORPUS -eq 0 && -d "$dir" && -f "$stamp" &&
        "$(cat "$stamp")" == "$(corpus_stamp "$name")" ]]; then
    return
  fi
  log "building corpus $name"
  rm -rf "$dir" "$stamp"
  mkdir -p "$lists"
  case "$name" in
    src)
      list_source_text | shuffle | cap_list $((SRC_MB * 1000000)) 8000000 >"$lists/src"
      copy_tree "$lists/src" "$dir" ;;
    docs)
      list_files /usr/share/doc /usr/share/man /usr/share/info | shuffle |
        cap_list $((DOC_MB * 1000000)) 8000000 >"$lists/docs"
      copy_tree "$lists/docs" "$dir" ;;
    libs)
      list_files /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' | shuffle |
        cap_list $((LIB_MB * 1000000)) 20000000 >"$lists/libs"
      copy_tree "$lists/libs" "$dir" ;;
    large)
      mkdir -p "$dir"
      list_source_text | shuffle | cap_list $((LARGE_MB * 1000000)) 8000000 >"$lists/large-text"
      list_files /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' | shuffle |
        cap_list $((LARGE_MB * 1000000)) 200000000 >"$lists/large-libs"
      { list_source_text; list_files /usr/share/doc /usr/share/man
        list_files /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*'; } | shuffle |
        cap_list $((LARGE_MB * 1000000)) 20000000 >"$lists/large-mixed"
      fill_file "$lists/large-text" "$LARGE_MB" "$dir/text.txt"
      fill_file "$lists/large-libs" "$LARGE_MB" "$dir/libs.bin"
      local i
      for ((i = 3; i <= LARGE_COUNT; i++)); do
        fill_file "$lists/large-mixed" "$LARGE_MB" "$dir/mixed-$i.bin"
      done ;;
    tiny)
      # Slices of real source text, 1..1023 bytes, 100 files a directory.
      list_source_text | shuffle | cap_list 50000000 1000000 >"$lists/tiny-sources"
      mkdir -p "$dir"
      perl -e '
        my ($count, $dir, $list) = @ARGV;
        srand(20260);
        open my $lf, "<", $list or die; chomp(my @src = <$lf>); close $lf;
        my ($i, $j) = (0, 0);
        die "no source files\n" unless @src;
        while ($i < $count) {
          die "no readable source text\n" if $j > $count + 10 * @src;
          my $path = $src[$j++ % @src];
          open my $in, "<:raw", $path or next;
          local $/; my $text = <$in>; close $in;
          next if length($text) == 0;
          my $len = 1 + int(rand(1023));
          $len = length($text) if $len > length($text);
          my $at = int(rand(length($text) - $len + 1));
          my $sub = sprintf("%s/d%03d", $dir, int($i / 100));
          mkdir $sub unless -d $sub;
          open my $out, ">:raw", sprintf("%s/f%05d.txt", $sub, $i) or die "$!";
          print $out substr($text, $at, $len); close $out;
          $i++;
        }' "$TINY_FILES" "$dir" "$lists/tiny-sources" ;;
    *) die "unknown corpus $name" ;;
  esac
  corpus_stamp "$name" >"$stamp"
}

corpus_summary() {  # dir -> "N files, X MB"
  find "$1" -type f -printf '%s\n' | awk '{s += $1; n++} END {printf "%d files, %.1f MB", n, s / 1e6}'
}

# ---------------------------------------------------------------- timing
TOOLS=(a3ce a3 a2c zip gzip pigz tar read)
declare -A BASE_OF
declare -A LABEL=(
  [a3ce]="Arkwell3 /compress /encrypt" [a3]="Arkwell3" [a2c]="Arkwell2 /compress"
  [zip]="zip -9 -r -q" [gzip]="tar cf - | gzip -9" [pigz]="tar cf - | pigz -9"
  [tar]="tar cf" [read]="find -type f -exec cat (read only)")
OURS=(a3ce a3 a2c)
# The baseline's runs, each right after ours, for the ratios against
# tar | pigz -9 and tar cf.
BASE_OF=([a3ce]=b3ce [a3]=b3)
LABEL+=([b3ce]="baseline Arkwell3 /compress /encrypt" [b3]="baseline Arkwell3")
if [[ -n "$BASELINE" ]]; then TOOLS=(a3ce b3ce a3 b3 a2c zip gzip pigz tar read); fi
PEERS=(zip gzip pigz tar read)
# Measured once more on one core: CPU time / cores is what no run on that many
# cores can beat.
COMPRESSING=(a3ce a2c)
declare -A WALL CPU RSS SIZE

tool_command() {  # tool corpus_dir output
  local q_dir q_out
  q_dir=$(printf '%q' "$2"); q_out=$(printf '%q' "$3")
  case "$1" in
    a3ce) echo "exec $(printf '%q' "$BIN/Arkwell3") /compress /encrypt -- $q_out $q_dir" ;;
    a3) echo "exec $(printf '%q' "$BIN/Arkwell3") -- $q_out $q_dir" ;;
    a2c) echo "exec $(printf '%q' "$BIN/Arkwell2") /compress -- $q_out $q_dir" ;;
    b3ce) echo "exec $(printf '%q' "$BASE/Arkwell3") /compress /encrypt -- $q_out $q_dir" ;;
    b3) echo "exec $(printf '%q' "$BASE/Arkwell3") -- $q_out $q_dir" ;;
    zip) echo "cd $q_dir && exec zip -9 -r -q $q_out ." ;;
    gzip) echo "tar -C $q_dir -cf - . | gzip -9 > $q_out" ;;
    pigz) echo "tar -C $q_dir -cf - . | pigz -9 > $q_out" ;;
    tar) echo "exec tar -C $q_dir -cf $q_out ." ;;
    read) echo "find $q_dir -type f -exec cat {} + > /dev/null" ;;
  esac
}

# Runs once; sets R_WALL R_CPU R_RSS (seconds, seconds, KiB).
run_once() {  # pin command output
  local pin=$1 command=$2 output=$3 t0 t1
  rm -f "$output"
  t0=$(date +%s%N)
  if ! $pin /usr/bin/time -f '%U %S %M' -o "$SCRATCH/time" bash -c "$command" \
      >"$SCRATCH/stdout" 2>"$SCRATCH/stderr"; then
    cat "$SCRATCH/stderr" >&2
    die "failed: $command"
  fi
  t1=$(date +%s%N)
  read -r user sys R_RSS < <(tail -n 1 "$SCRATCH/time")
  R_WALL=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
  R_CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')
}

measure() {  # corpus cores tool
  local corpus=$1 cores=$2 tool=$3 dir=$CORPUS/$1 output="" pin="" command rep key
  [[ "$tool" != read ]] && output=$SCRATCH/out.$tool
  [[ "$cores" == two ]] && pin=$PIN_TWO
  [[ "$cores" == one ]] && pin=$PIN_ONE
  command=$(tool_command "$tool" "$dir" "${output:-/dev/null}")
  key="$corpus|$cores|$tool"
  local best_wall="" best_cpu="" best_rss=""
  for ((rep = 1; rep <= REPS; rep++)); do
    run_once "$pin" "$command" "${output:-$SCRATCH/none}"
    if [[ -z "$best_wall" ]] || awk -v a="$R_WALL" -v b="$best_wall" 'BEGIN {exit !(a < b)}'; then
      best_wall=$R_WALL best_cpu=$R_CPU best_rss=$R_RSS
    fi
    awk -v a="$R_WALL" -v s="$SHORT" 'BEGIN {exit !(a >= s)}' && break
  done
  WALL[$key]=$best_wall CPU[$key]=$best_cpu RSS[$key]=$best_rss SIZE[$key]=-
  if [[ -n "$output" ]]; then
    [[ -s "$output" ]] || { cat "$SCRATCH/stdout" >&2; die "no output from: $command"; }
    SIZE[$key]=$(stat -c %s "$output")
    rm -f "$output"
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$corpus" "$cores" "$tool" "${WALL[$key]}" \
    "${CPU[$key]}" "${RSS[$key]}" "${SIZE[$key]}" >>"$OUT/results.tsv"
  log "$(printf '%-6s %-4s %-28s wall %8.3f s  cpu %8.2f s  peak %7.1f MiB  size %s' \
    "$corpus" "$cores" "${LABEL[$tool]}" "$best_wall" "$best_cpu" \
    "$(awk -v k="$best_rss" 'BEGIN {print k / 1024}')" "${SIZE[$key]}")"
}

# ---------------------------------------------------------------- extraction
XTOOLS=(ux ut unzip unzipt gunzip unpigz untar)
LABEL+=(
  [ux]="ArkwellUnpack" [ut]="ArkwellUnpack /test" [unzip]="unzip -q" [unzipt]="unzip -tq"
  [gunzip]="gzip -dc | tar x" [unpigz]="pigz -dc | tar x" [untar]="tar xf (create limit)")
XCORPORA_ALL=(src tiny large)
LABEL+=([bux]="baseline ArkwellUnpack")
if [[ -n "$BASELINE" ]]; then XTOOLS=(ux bux ut unzip unzipt gunzip unpigz untar); fi

# What the extractors read, made once per corpus and not timed: the
# Arkwell3 /compress /encrypt archive, zip -9, tar | pigz -9 and a plain tar.
make_extract_inputs() {  # corpus
  local dir=$CORPUS/$1 in=$SCRATCH/in-$1
  log "corpus $1: writing the archives to extract"
  mkdir -p "$in"
  "$BIN/Arkwell3" /compress /encrypt -- "$in/a.apk" "$dir" >/dev/null
  (cd "$dir" && zip -9 -r -q "$in/a.zip" .)
  tar -C "$dir" -cf "$in/a.tar" .
  pigz -9 <"$in/a.tar" >"$in/a.tar.gz"
}

extract_command() {  # tool inputs target
  local q_in q_target
  q_in=$(printf '%q' "$2"); q_target=$(printf '%q' "$3")
  case "$1" in
    ux) echo "exec $(printf '%q' "$BIN/ArkwellUnpack") -- $q_in/a.apk $q_target" ;;
    ut) echo "exec $(printf '%q' "$BIN/ArkwellUnpack") /test -- $q_in/a.apk" ;;
    bux) echo "exec $(printf '%q' "$BASE/ArkwellUnpack") -- $q_in/a.apk $q_target" ;;
    unzip) echo "exec unzip -q $q_in/a.zip -d $q_target" ;;
    unzipt) echo "exec unzip -tq $q_in/a.zip" ;;
    gunzip) echo "gzip -dc $q_in/a.tar.gz | tar -C $q_target -xf -" ;;
    unpigz) echo "pigz -dc $q_in/a.tar.gz | tar -C $q_target -xf -" ;;
    untar) echo "exec tar -C $q_target -xf $q_in/a.tar" ;;
  esac
}

# Like measure, into a fresh target each run; the tree of the last run is
# compared with the corpus.
measure_extract() {  # corpus cores tool
  local corpus=$1 cores=$2 tool=$3 target=$SCRATCH/x pin="" command rep key
  [[ "$cores" == two ]] && pin=$PIN_TWO
  command=$(extract_command "$tool" "$SCRATCH/in-$corpus" "$target")
  key="$corpus|$cores|$tool"
  local best_wall="" best_cpu="" best_rss=""
  for ((rep = 1; rep <= REPS; rep++)); do
    rm -rf "$target"
    mkdir -p "$target"
    sync  # the last run's writes are not left for this one to wait on
    run_once "$pin" "$command" "$SCRATCH/none"
    if [[ -z "$best_wall" ]] || awk -v a="$R_WALL" -v b="$best_wall" 'BEGIN {exit !(a < b)}'; then
      best_wall=$R_WALL best_cpu=$R_CPU best_rss=$R_RSS
    fi
    awk -v a="$R_WALL" -v s="$SHORT" 'BEGIN {exit !(a >= s)}' && break
  done
  if [[ "$tool" != ut && "$tool" != unzipt ]]; then
    diff -r "$CORPUS/$corpus" "$target" >/dev/null ||
      die "${LABEL[$tool]} did not extract corpus $corpus as it is"
  fi
  rm -rf "$target"
  WALL[$key]=$best_wall CPU[$key]=$best_cpu RSS[$key]=$best_rss SIZE[$key]=-
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$corpus" "$cores" "$tool" "${WALL[$key]}" \
    "${CPU[$key]}" "${RSS[$key]}" - >>"$OUT/results.tsv"
  log "$(printf '%-6s %-4s %-28s wall %8.3f s  cpu %8.2f s  peak %7.1f MiB' \
    "$corpus" "$cores" "${LABEL[$tool]}" "$best_wall" "$best_cpu" \
    "$(awk -v k="$best_rss" 'BEGIN {print k / 1024}')")"
}

md() { printf '%s' "${1//|/\\|}"; }  # escapes pipes for a markdown cell

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 == 0) print "-"; else printf "%.3f", a / b}'; }

# ---------------------------------------------------------------- picture
# The tools in the order of the picture's bars: ours first, then the peers.
PLOT_TOOLS=(a3ce a2c a3 pigz zip gzip tar read)
PLOT_COLOURS=('#1f5fa8' '#5b9bd5' '#9dc3e6' '#c55a11' '#7f7f7f' '#b4b4b4' '#548235' '#a9d18e')

# Writes one table per core count (a row per corpus, a column per tool) and
# draws both as clustered bars on a log scale, side by side, into results.svg.
draw_picture() {  # title
  local cores c tool row i plots=() plot_line range
  for cores in all two; do
    {
      row="corpus"
      for tool in "${PLOT_TOOLS[@]}"; do row+=$'\t'"${LABEL[$tool]}"; done
      echo "$row"
      for c in "${CORPORA[@]}"; do
        row=$c
        for tool in "${PLOT_TOOLS[@]}"; do row+=$'\t'"${WALL[$c|$cores|$tool]}"; done
        echo "$row"
      done
    } >"$OUT/wall-$cores.tsv"
  done
  for i in "${!PLOT_TOOLS[@]}"; do
    plots+=("DATA using $((i + 2)):xtic(1) title columnheader($((i + 2))) lc rgb '${PLOT_COLOURS[$i]}'")
  done
  plot_line=$(IFS=,; echo "${plots[*]}")
  # One y range for both panels, from a little below the fastest run to a
  # little above the slowest, so that bars compare across the panels.
  range=$(awk -F '\t' 'FNR > 1 {for (i = 2; i <= NF; i++) {
      if (lo == "" || $i < lo) lo = $i; if ($i > hi) hi = $i }}
    END {if (lo <= 0) lo = 0.001; printf "%g:%g", lo / 1.6, hi * 1.6}' \
    "$OUT/wall-all.tsv" "$OUT/wall-two.tsv")
  gnuplot <<EOF
set terminal svg size 1300,520 dynamic noenhanced font 'sans,12' background '#ffffff'
set output '$OUT/results.svg'
set datafile separator "\t"
set style data histograms
set style histogram clustered gap 1
set style fill solid 1.0 noborder
set logscale y
set yrange [$range]
set ytics ('0.01' 0.01, '0.02' 0.02, '0.05' 0.05, '0.1' 0.1, '0.2' 0.2, '0.5' 0.5, '1' 1, '2' 2, \
  '5' 5, '10' 10, '20' 20, '50' 50, '100' 100, '200' 200, '500' 500)
set grid ytics lc rgb '#dddddd'
set border 3
set xtics nomirror scale 0
set ytics nomirror
set tmargin at screen 0.86
set bmargin at screen 0.08
set multiplot title "$1" font 'sans,13'
set ylabel 'wall time, s (log scale; lower is better)'
set title '$NPROC cores'
unset key
set lmargin at screen 0.06
set rmargin at screen 0.39
plot ${plot_line//DATA/\'$OUT/wall-all.tsv\'}
unset ylabel
set title '2 cores ($PIN_TWO)'
set lmargin at screen 0.43
set rmargin at screen 0.76
set key at screen 0.78, 0.86 left top vertical Left reverse samplen 1.5 spacing 1.2
plot ${plot_line//DATA/\'$OUT/wall-two.tsv\'}
unset multiplot
EOF
}

# ---------------------------------------------------------------- store memory
# Peak memory of Arkwell3 with no option on a tree of one file of 1 MiB and on
# one of a sparse file just under the member limit (1.9 GiB; 256 MiB with
# --quick): a member stored as it is passes through fixed buffers, so the two
# should differ by a few MiB at most. Sets STORE_SMALL_KIB, STORE_LARGE_KIB and
# STORE_LARGE_BYTES.
measure_store_memory() {
  local tree=$SCRATCH/store pin="" size
  size=$((19 * 1024 * 1024 * 1024 / 10))
  [[ $QUICK -eq 1 ]] && size=$((256 * 1024 * 1024))
  mkdir -p "$tree/small" "$tree/large"
  head -c $((1024 * 1024)) /dev/urandom >"$tree/small/one.bin"
  truncate -s "$size" "$tree/large/sparse.bin"
  run_once "" "exec $(printf '%q' "$BIN/Arkwell3") -- $(printf '%q' "$SCRATCH/store.apk") $(printf '%q' "$tree/small")" "$SCRATCH/store.apk"
  STORE_SMALL_KIB=$R_RSS
  run_once "" "exec $(printf '%q' "$BIN/Arkwell3") -- $(printf '%q' "$SCRATCH/store.apk") $(printf '%q' "$tree/large")" "$SCRATCH/store.apk"
  STORE_LARGE_KIB=$R_RSS STORE_LARGE_BYTES=$size
  rm -rf "$tree" "$SCRATCH/store.apk"
  log "$(printf 'store memory: peak %.1f MiB for 1 MiB, %.1f MiB for %d bytes' \
    "$(awk -v k="$STORE_SMALL_KIB" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$STORE_LARGE_KIB" 'BEGIN {print k / 1024}')" "$size")"
}

# ---------------------------------------------------------------- run
install_peers
IFS=, read -r -a CORPORA <<<"$ONLY"
if [[ $CORPUS_ONLY -eq 1 ]]; then
  for c in "${CORPORA[@]}"; do build_corpus "$c"; done
  exit 0
fi
build_binaries
if [[ -n "$BASELINE" ]]; then
  BASE=$(cd "$BASELINE" && pwd)
  for program in Arkwell3 ArkwellUnpack; do
    [[ -x "$BASE/$program" ]] || die "no $program in $BASE"
  done
fi
for c in "${CORPORA[@]}"; do build_corpus "$c"; done
XCORPORA=()
for c in "${XCORPORA_ALL[@]}"; do [[ ",$ONLY," == *",$c,"* ]] && XCORPORA+=("$c"); done

CPU_MODEL=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
MACHINE="$NPROC cores ($CPU_MODEL), $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) RAM, $(uname -sr)"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
# Other work on the machine skews the all-core and pinned runs alike.
awk '{exit !($1 > 1.0)}' /proc/loadavg &&
  log "warning: load average is $LOAD_BEFORE; timings will be noisy"
printf 'corpus\tcores\ttool\twall_s\tcpu_s\tpeak_kib\tsize_bytes\n' >"$OUT/results.tsv"
declare -A SUMMARY
for c in "${CORPORA[@]}"; do
  SUMMARY[$c]=$(corpus_summary "$CORPUS/$c")
  log "corpus $c: ${SUMMARY[$c]}; warming the page cache"
  find "$CORPUS/$c" -type f -exec cat {} + >/dev/null
  for cores in all two; do
    for tool in "${TOOLS[@]}"; do measure "$c" "$cores" "$tool"; done
  done
  for tool in "${COMPRESSING[@]}"; do measure "$c" one "$tool"; done
  [[ " ${XCORPORA[*]} " == *" $c "* ]] || continue
  make_extract_inputs "$c"
  for cores in all two; do
    for tool in "${XTOOLS[@]}"; do measure_extract "$c" "$cores" "$tool"; done
  done
  rm -rf "$SCRATCH/in-$c"
done
measure_store_memory
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
ELAPSED=$(($(date +%s) - START_TIME))

# ---------------------------------------------------------------- report
PASSED=0 TOTAL=0
target() {  # description value limit
  local verdict=FAIL
  TOTAL=$((TOTAL + 1))
  if [[ "$2" != "-" ]] && awk -v v="$2" -v l="$3" 'BEGIN {exit !(v <= l)}'; then
    verdict=PASS PASSED=$((PASSED + 1))
  fi
  printf '| %s | %s | %s | %s |\n' "$(md "$1")" "$2" "$3" "$verdict"
}

cores_label() { [[ "$1" == all ]] && echo "$NPROC" || echo 2; }

# The limit of a /compress run on that many cores: its one-core CPU time
# divided by them; "-" for the other tools.
limit() {  # corpus cores tool
  local one=${CPU[$1|one|$3]:-}
  [[ -z "$one" ]] && { echo "-"; return; }
  awk -v c="$one" -v n="$(cores_label "$2")" 'BEGIN {printf "%.2f", c / n}'
}

{
  echo "Measured $MEASURED on $(date -u '+%Y-%m-%d %H:%M UTC'), $MODE corpora."
  echo "Machine: $MACHINE. Load average before $LOAD_BEFORE, after $LOAD_AFTER. Run took ${ELAPSED} s."
  echo "Wall time is the best of up to $REPS runs for runs under $SHORT s; peak memory is the largest single process."
  echo
  echo "Corpora:"
  for c in "${CORPORA[@]}"; do echo "- $c: ${SUMMARY[$c]}"; done
  echo
  echo "The limit of a /compress run is the CPU time of the same run on one core divided by the cores."
  echo
  echo "| corpus | tool | wall s ($NPROC cores) | limit s ($NPROC) | wall s (2 cores) | limit s (2) | CPU s ($NPROC) | CPU s (2) | CPU s (1) | peak MiB ($NPROC) | peak MiB (2) | size MB |"
  echo "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
  for c in "${CORPORA[@]}"; do
    for tool in "${TOOLS[@]}"; do
      a="$c|all|$tool" b="$c|two|$tool"
      size=${SIZE[$a]}
      [[ "$size" != "-" ]] && size=$(awk -v s="$size" 'BEGIN {printf "%.2f", s / 1e6}')
      printf '| %s | %s | %.2f | %s | %.2f | %s | %.2f | %.2f | %s | %.1f | %.1f | %s |\n' "$c" \
        "$(md "${LABEL[$tool]}")" "${WALL[$a]}" "$(limit "$c" all "$tool")" \
        "${WALL[$b]}" "$(limit "$c" two "$tool")" "${CPU[$a]}" "${CPU[$b]}" \
        "${CPU[$c|one|$tool]:--}" \
        "$(awk -v k="${RSS[$a]}" 'BEGIN {print k / 1024}')" \
        "$(awk -v k="${RSS[$b]}" 'BEGIN {print k / 1024}')" "$size"
    done
  done
  echo
  echo "Ratios of wall time, ours / peer (lower is better), and compressed size against zip -9:"
  echo
  echo "| corpus | cores | ours | / limit | / zip -9 | / tar\|gzip -9 | / tar\|pigz -9 | / tar cf | / read | size / zip -9 |"
  echo "|---|--:|---|--:|--:|--:|--:|--:|--:|--:|"
  for c in "${CORPORA[@]}"; do
    for cores in all two; do
      for ours in "${OURS[@]}"; do
        row="| $c | $(cores_label "$cores") | ${LABEL[$ours]} |"
        bound=$(limit "$c" "$cores" "$ours")
        if [[ "$bound" == "-" ]]; then
          row+=" - |"
        else
          row+=" $(ratio "${WALL[$c|$cores|$ours]}" "$bound") |"
        fi
        for peer in "${PEERS[@]}"; do
          row+=" $(ratio "${WALL[$c|$cores|$ours]}" "${WALL[$c|$cores|$peer]}") |"
        done
        if [[ "$ours" == a3 ]]; then
          row+=" - |"
        else
          row+=" $(ratio "${SIZE[$c|all|$ours]}" "${SIZE[$c|all|zip]}") |"
        fi
        echo "$row"
      done
    done
  done
  if [[ ${#XCORPORA[@]} -gt 0 ]]; then
    echo
    echo "Extraction of the Arkwell3 /compress /encrypt archive, zip -9 and tar | pigz -9 (wall time best of up to $REPS):"
    echo
    echo "| corpus | tool | wall s ($NPROC cores) | wall s (2 cores) | CPU s ($NPROC) | CPU s (2) | peak MiB ($NPROC) | peak MiB (2) |"
    echo "|---|---|--:|--:|--:|--:|--:|--:|"
    for c in "${XCORPORA[@]}"; do
      for tool in "${XTOOLS[@]}"; do
        a="$c|all|$tool" b="$c|two|$tool"
        printf '| %s | %s | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f |\n' "$c" "$(md "${LABEL[$tool]}")" \
          "${WALL[$a]}" "${WALL[$b]}" "${CPU[$a]}" "${CPU[$b]}" \
          "$(awk -v k="${RSS[$a]}" 'BEGIN {print k / 1024}')" \
          "$(awk -v k="${RSS[$b]}" 'BEGIN {print k / 1024}')"
      done
    done
    echo
    echo "Ratios of extraction wall time, ours / peer (lower is better):"
    echo
    echo "| corpus | cores | ArkwellUnpack / unzip -q | / gzip -dc\|tar x | / pigz -dc\|tar x | / tar xf | ArkwellUnpack /test / unzip -tq |"
    echo "|---|--:|--:|--:|--:|--:|--:|"
    for c in "${XCORPORA[@]}"; do
      for cores in all two; do
        row="| $c | $(cores_label "$cores") |"
        for peer in unzip gunzip unpigz untar; do
          row+=" $(ratio "${WALL[$c|$cores|ux]}" "${WALL[$c|$cores|$peer]}") |"
        done
        row+=" $(ratio "${WALL[$c|$cores|ut]}" "${WALL[$c|$cores|unzipt]}") |"
        echo "$row"
      done
    done
  fi
  if [[ -n "$BASELINE" ]]; then
    echo
    echo "Side by side with the baseline in $BASE (each of its runs right after ours), ratios of wall time:"
    echo
    echo "| corpus | cores | ratio | this build | baseline | this / baseline |"
    echo "|---|--:|---|--:|--:|--:|"
    for c in "${CORPORA[@]}"; do
      for cores in all two; do
        for pair in a3ce:pigz a3:tar; do
          ours=${pair%:*} peer=${pair#*:}
          mine=$(ratio "${WALL[$c|$cores|$ours]}" "${WALL[$c|$cores|$peer]}")
          theirs=$(ratio "${WALL[$c|$cores|${BASE_OF[$ours]}]}" "${WALL[$c|$cores|$peer]}")
          echo "| $c | $(cores_label "$cores") | $(md "${LABEL[$ours]} / ${LABEL[$peer]}") | $mine | $theirs | $(ratio "$mine" "$theirs") |"
        done
      done
    done
    for c in "${XCORPORA[@]}"; do
      for cores in all two; do
        mine=$(ratio "${WALL[$c|$cores|ux]}" "${WALL[$c|$cores|unpigz]}")
        theirs=$(ratio "${WALL[$c|$cores|bux]}" "${WALL[$c|$cores|unpigz]}")
        echo "| $c | $(cores_label "$cores") | $(md "ArkwellUnpack / ${LABEL[unpigz]}") | $mine | $theirs | $(ratio "$mine" "$theirs") |"
      done
    done
  fi
  echo
  echo "Targets (ratios of wall time in this run):"
  echo
  echo "| target | measured | limit | verdict |"
  echo "|---|--:|--:|---|"
  if [[ -n "${WALL[src|all|a3ce]:-}" ]]; then
    target "src: Arkwell3 /compress /encrypt / zip -9 -r, $NPROC cores" \
      "$(ratio "${WALL[src|all|a3ce]}" "${WALL[src|all|zip]}")" 0.100
    target "src: Arkwell3 /compress /encrypt / zip -9 -r, 2 cores" \
      "$(ratio "${WALL[src|two|a3ce]}" "${WALL[src|two|zip]}")" 0.556
  fi
  for c in "${CORPORA[@]}"; do
    for cores in all two; do
      target "$c: Arkwell3 /compress /encrypt / tar|pigz -9, $(cores_label "$cores") cores" \
        "$(ratio "${WALL[$c|$cores|a3ce]}" "${WALL[$c|$cores|pigz]}")" 1.000
    done
  done
  for c in "${CORPORA[@]}"; do
    for cores in all two; do
      target "$c: Arkwell3 / tar cf, $(cores_label "$cores") cores" \
        "$(ratio "${WALL[$c|$cores|a3]}" "${WALL[$c|$cores|tar]}")" 1.100
    done
  done
  for c in "${CORPORA[@]}"; do
    target "$c: size of Arkwell3 /compress /encrypt / zip -9" \
      "$(ratio "${SIZE[$c|all|a3ce]}" "${SIZE[$c|all|zip]}")" 1.010
  done
  for c in "${XCORPORA[@]}"; do
    [[ "$c" == large ]] && continue
    target "$c: ArkwellUnpack / pigz -dc|tar x, $NPROC cores" \
      "$(ratio "${WALL[$c|all|ux]}" "${WALL[$c|all|unpigz]}")" 0.500
    target "$c: ArkwellUnpack / pigz -dc|tar x, 2 cores" \
      "$(ratio "${WALL[$c|two|ux]}" "${WALL[$c|two|unpigz]}")" 1.000
  done
  if [[ -n "${WALL[src|all|ut]:-}" ]]; then
    target "src: ArkwellUnpack /test / unzip -tq, $NPROC cores" \
      "$(ratio "${WALL[src|all|ut]}" "${WALL[src|all|unzipt]}")" 0.200
  fi
  target "store mode: peak MiB with a $(awk -v b="$STORE_LARGE_BYTES" 'BEGIN {printf "%.1f GiB", b / 2^30}') sparse file minus with a 1 MiB file" \
    "$(awk -v a="$STORE_LARGE_KIB" -v b="$STORE_SMALL_KIB" 'BEGIN {printf "%.1f", (a - b) / 1024}')" 4.0
  echo
  echo "$PASSED of $TOTAL targets pass."
} >"$OUT/results.md"

draw_picture "Wall time per corpus: $MEASURED, $MODE corpora, $(date -u +%Y-%m-%d), load average $LOAD_BEFORE at the start"

cat "$OUT/results.md"
log "results in $OUT/results.md, $OUT/results.tsv and $OUT/results.svg"
