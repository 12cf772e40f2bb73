#!/usr/bin/env bash
# Builds the Debian packages (arkwell, libarkwell1, libarkwell-dev,
# python3-arkwell, and arkwell-mount where it is built) and checks them:
# names, versions, Depends fields, copyright files and contents;
# python3-arkwell's maintainer scripts; the
# shared library's SONAME and exported symbols; the manual pages; the packaged
# programs run from a scratch root (dpkg -x): their usage lines and an archive
# round trip, arkwell-mount's usage; the examples (one program that writes an archive, one that
# lists and extracts a member) built against the scratch root with
# find_package and with pkg-config, and run; the Python module used from
# there by a script outside the repository; an archive mounted with the
# packaged arkwell-mount, as root where /dev/fuse is there. In CI, as root,
# it also installs the packages with apt-get, runs the programs from the
# PATH, mounts an archive with the installed arkwell-mount, builds and runs
# the examples against the installed packages with both tools, runs the
# Python script against the installed module (byte-compiled by then), and
# purges the packages, checking that the compiled files went with them.
# Usage: scripts/test-package.sh [build directory]: without one it makes a
# Release build in build-pkg; with one it packages that (configured) build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)
build=${1:-build-pkg}

fail() { echo "test-package: $*" >&2; exit 1; }

scripts/install-deps.sh base package

echo "== build and Debian packages in $build"
if [[ $# -eq 0 ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DARKWELL_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack -G DEB failed"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
packages=(arkwell libarkwell1 libarkwell-dev python3-arkwell)
# arkwell-mount is built on Linux with libfuse 3.
mount_built=$(find "$build" -name arkwell-mount -type f -perm -u+x -print -quit)
[[ -n $mount_built ]] && packages+=(arkwell-mount)
declare -A deb
for package in "${packages[@]}"; do
  package_arch=$arch
  [[ $package == python3-* ]] && package_arch=all  # pure Python
  deb[$package]="$build/${package}_${version}_${package_arch}.deb"
  [[ -f ${deb[$package]} ]] || fail "cpack did not make ${deb[$package]}: $(ls "$build"/*.deb 2>/dev/null)"
  deb[$package]=$(realpath "${deb[$package]}")
  [[ $(dpkg-deb -f "${deb[$package]}" Package) == "$package" ]] || fail "${deb[$package]}: package name is not $package"
  [[ $(dpkg-deb -f "${deb[$package]}" Version) == "$version" ]] || fail "$package: version is not $version"
  [[ $(dpkg-deb -f "${deb[$package]}" Architecture) == "$package_arch" ]] ||
    fail "$package: architecture is not $package_arch"
  [[ $(dpkg-deb -f "${deb[$package]}" Maintainer) == *"@"*".invalid>" ]] ||
    fail "$package: the maintainer is not the project's address"
done

# Every program that was built must be in the package.
programs=(Arkwell2 Arkwell3)
[[ -n $(find "$build" -name ArkwellUnpack -type f -perm -u+x -print -quit) ]] && programs+=(ArkwellUnpack)
echo "   ${deb[*]}: ${programs[*]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done

echo "== contents"
# Each package holds what it must and nothing else (directories aside).
check_contents() {
  local package=$1 allowed=$2 path strays listing
  shift 2
  listing=$(dpkg-deb -c "${deb[$package]}" | awk '{print $6}')
  for path in "$@" "usr/share/doc/$package/copyright"; do
    grep -qxF "./$path" <<<"$listing" || fail "$path is not in $package"
  done
  strays=$(grep -v -E -e "$allowed" -e '/$' <<<"$listing" || true)
  [[ -z "$strays" ]] || fail "unexpected files in $package: $strays"
}
expect=()
for program in "${programs[@]}"; do
  expect+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
  [[ -x "$root/usr/bin/$program" ]] || fail "usr/bin/$program is not executable"
done
[[ -f docs/format.md ]] && expect+=(usr/share/doc/arkwell/format.md)
check_contents arkwell '^\./usr/(bin|share/man/man1|share/doc/arkwell)/' "${expect[@]}"
if [[ -n $mount_built ]]; then
  check_contents arkwell-mount \
    '^\./usr/(bin/arkwell-mount|share/man/man1/arkwell-mount\.1\.gz|share/doc/arkwell-mount/copyright)$' \
    usr/bin/arkwell-mount usr/share/man/man1/arkwell-mount.1.gz
  [[ -x "$root/usr/bin/arkwell-mount" ]] || fail "usr/bin/arkwell-mount is not executable"
fi
check_contents libarkwell1 '^\./usr/(lib/libarkwell\.so\.1(\.[0-9]+){0,2}$|share/doc/libarkwell1/)' \
  usr/lib/libarkwell.so.1 "usr/lib/libarkwell.so.$version"
check_contents libarkwell-dev \
  '^\./usr/(include/arkwell/|lib/libarkwell\.(so|a)$|lib/cmake/Arkwell/|lib/pkgconfig/arkwell\.pc$|share/doc/libarkwell-dev/)' \
  usr/include/arkwell/arkwell.h usr/include/arkwell/arkwell.hpp usr/lib/libarkwell.so \
  usr/lib/libarkwell.a usr/lib/cmake/Arkwell/ArkwellConfig.cmake \
  usr/lib/cmake/Arkwell/ArkwellConfigVersion.cmake usr/lib/cmake/Arkwell/ArkwellTargets.cmake \
  usr/lib/pkgconfig/arkwell.pc usr/share/doc/libarkwell-dev/api.md
python_dir=usr/lib/python3/dist-packages/arkwell
python_files=()
for file in python/arkwell/*.py python/arkwell/py.typed; do python_files+=("$python_dir/${file##*/}"); done
check_contents python3-arkwell "^\./usr/(lib/python3/dist-packages/arkwell/[a-z_]+\.py\$|lib/python3/dist-packages/arkwell/py\.typed\$|share/doc/python3-arkwell/)" \
  "${python_files[@]}"
[[ $(readlink "$root/usr/lib/libarkwell.so") == libarkwell.so.1 ]] || fail "libarkwell.so does not link to libarkwell.so.1"
grep -q '^License: Expat$' "$root/usr/share/doc/libarkwell1/copyright" || fail "the copyright file names no license"

echo "== the shared library"
library="$root/usr/lib/libarkwell.so.$version"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libarkwell.so.1 ]] || fail "SONAME is $soname, not libarkwell.so.1"
# Exactly the functions the C header declares are exported, nothing else.
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
declared=$(grep -o 'ARKWELL_API [^(]*(' "$root/usr/include/arkwell/arkwell.h" | grep -o 'arkwell_[a-z_]*' | sort)
[[ -n $declared ]] || fail "no function declared in arkwell.h"
[[ $exported == "$declared" ]] || fail "exported symbols differ from the header's functions:
$(diff <(echo "$declared") <(echo "$exported") || true)"
echo "   $soname exports the $(wc -l <<<"$exported") functions of arkwell.h"
[[ $(dpkg-deb -I "${deb[libarkwell1]}" shlibs) == "libarkwell 1 libarkwell1 (>= $version)" ]] ||
  fail "libarkwell1's shlibs file is not 'libarkwell 1 libarkwell1 (>= $version)'"

echo "== Depends"
# Every dependency of a package with binaries must be the package of a
# library that they load, and zlib's must be among them. libarkwell-dev
# depends on exactly this version of libarkwell1 and on zlib's headers.
check_depends() {
  local package=$1 binary soname owner dependencies depends extra=""
  shift
  # arkwell-mount needs fuse3's fusermount3, a program, not a library.
  [[ $package == arkwell-mount ]] && extra=fuse3
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  echo "   $package: $depends"
  local linked=()
  for binary in "$@"; do
    while read -r soname; do
      while read -r owner; do linked+=("$owner"); done < <(
        dpkg-query -S "*/$soname" 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' | sed 's/:.*//;s/ //g')
    done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  done
  dependencies=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//;s/[[:space:]]//g;s/:.*//' | grep -v '^$')
  for dependency in $dependencies; do
    [[ $dependency == "$extra" ]] && continue
    printf '%s\n' "${linked[@]}" | grep -qx "$dependency" ||
      fail "$package's Depends names $dependency, which holds no library its binaries load"
  done
  grep -qx zlib1g <<<"$dependencies" || fail "$package's Depends does not name zlib1g"
}
binaries=()
for program in "${programs[@]}"; do binaries+=("$root/usr/bin/$program"); done
check_depends arkwell "${binaries[@]}"
! grep -q fuse <<<"$(dpkg-deb -f "${deb[arkwell]}" Depends)" || fail "arkwell depends on FUSE"
if [[ -n $mount_built ]]; then
  check_depends arkwell-mount "$root/usr/bin/arkwell-mount"
  tr ',' '\n' <<<"$(dpkg-deb -f "${deb[arkwell-mount]}" Depends)" | grep -qx ' *fuse3' ||
    fail "arkwell-mount does not depend on fuse3"
  tr ',' '\n' <<<"$(dpkg-deb -f "${deb[arkwell-mount]}" Depends)" | grep -q '^ *libfuse3-' ||
    fail "arkwell-mount does not depend on libfuse3"
fi
check_depends libarkwell1 "$library"
depends=$(dpkg-deb -f "${deb[libarkwell-dev]}" Depends)
echo "   libarkwell-dev: $depends"
[[ $depends == "libarkwell1 (= $version), zlib1g-dev" ]] ||
  fail "libarkwell-dev's Depends is not 'libarkwell1 (= $version), zlib1g-dev'"

depends=$(dpkg-deb -f "${deb[python3-arkwell]}" Depends)
echo "   python3-arkwell: $depends"
[[ $depends == "python3, libarkwell1 (>= $version)" ]] ||
  fail "python3-arkwell's Depends is not 'python3, libarkwell1 (>= $version)'"
# Byte-compiled on installation, cleaned before removal, as Debian's Python
# packages are.
dpkg-deb -I "${deb[python3-arkwell]}" postinst | grep -q '^  *py3compile -p python3-arkwell$' ||
  fail "python3-arkwell's postinst does not run py3compile -p python3-arkwell"
dpkg-deb -I "${deb[python3-arkwell]}" prerm | grep -q '^  *py3clean -p python3-arkwell$' ||
  fail "python3-arkwell's prerm does not run py3clean -p python3-arkwell"

echo "== manual pages"
paged=("${programs[@]}")
[[ -n $mount_built ]] && paged+=(arkwell-mount)
for program in "${paged[@]}"; do
  page="$root/usr/share/man/man1/$program.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [[ -z "$warnings" ]] || fail "$program.1 has warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  grep -q "Arkwell $version" <<<"$text" || fail "$program.1 does not give version $version"
  ! grep -q '@[A-Z_]*@' <<<"$text" || fail "$program.1 holds an unreplaced placeholder"
done

# Runs the packaged programs found through PATH (the scratch root's, or the
# installed ones) on a tiny tree, checks each usage line and a round trip.
check_programs() {
  local where=$1 work
  work=$(mktemp -d "$scratch/run.XXXX")
  for program in Arkwell2 Arkwell3; do
    [[ $(command -v "$program") == "$where/$program" ]] || fail "$program is not run from $where"
    status=0
    out=$("$program" 2>&1) || status=$?
    [[ $status == 2 ]] || fail "$program without arguments exited with status $status, not 2"
    [[ $out == "incorrect number of parameters" ]] || fail "$program usage line: $out"
  done
  make_tree "$work/tree"
  (cd "$work" && Arkwell2 /compress out2.apk tree >/dev/null && Arkwell3 /compress /encrypt -- "$work/out3.apk" tree >/dev/null) ||
    fail "archiving with the packaged programs failed"
  [[ $(head -c 4 "$work/out2.apk" | od -An -tx1 | tr -d ' ') == 41504b02 ]] || fail "out2.apk does not begin with APK 2"
  [[ $(head -c 4 "$work/out3.apk" | od -An -tx1 | tr -d ' ') == 41504b03 ]] || fail "out3.apk does not begin with APK 3"
  if [[ " ${programs[*]} " == *" ArkwellUnpack "* ]]; then
    [[ $(command -v ArkwellUnpack) == "$where/ArkwellUnpack" ]] || fail "ArkwellUnpack is not run from $where"
    set +e
    out=$(ArkwellUnpack 2>&1)
    status=$?
    set -e
    [[ $status -eq 2 ]] || fail "ArkwellUnpack without arguments exited with status $status"
    [[ $out == *"usage: ArkwellUnpack "* ]] || fail "ArkwellUnpack without arguments gave no usage: $out"
    out=$(ArkwellUnpack --version) || fail "ArkwellUnpack --version exited with status $?"
    [[ $out == *" $version" ]] || fail "ArkwellUnpack --version does not give version $version: $out"
    for archive in out2.apk out3.apk; do
      ArkwellUnpack /test -- "$work/$archive" >/dev/null || fail "ArkwellUnpack /test $archive failed"
      mkdir "$work/x-$archive"
      ArkwellUnpack -- "$work/$archive" "$work/x-$archive" >/dev/null || fail "ArkwellUnpack $archive failed"
      diff -r "$work/tree" "$work/x-$archive" >/dev/null ||
        fail "$archive did not extract to the tree it was made from"
    done
  fi
  if [[ -n $mount_built ]]; then
    [[ $(command -v arkwell-mount) == "$where/arkwell-mount" ]] || fail "arkwell-mount is not run from $where"
    set +e
    out=$(arkwell-mount 2>&1)
    status=$?
    set -e
    [[ $status -eq 2 && $out == *"usage: arkwell-mount "* ]] ||
      fail "arkwell-mount without arguments: status $status, $out"
    out=$(arkwell-mount --version) || fail "arkwell-mount --version exited with status $?"
    [[ $out == "arkwell-mount $version" ]] || fail "arkwell-mount --version: $out"
  fi
  rm -rf "$work"
}

# Mounts an archive with the arkwell-mount on the PATH, compares the tree and
# unmounts it; the mount is taken down whatever happens.
check_mount() {
  local work
  work=$(mktemp -d "$scratch/mount.XXXX")
  make_tree "$work/tree"
  (cd "$work" && Arkwell3 /compress /encrypt out.apk tree >/dev/null) || fail "Arkwell3 failed"
  mkdir "$work/mnt"
  arkwell-mount "$work/out.apk" "$work/mnt" || fail "arkwell-mount failed"
  if ! diff -r "$work/tree" "$work/mnt" >/dev/null; then
    fusermount3 -u "$work/mnt" || umount -l "$work/mnt"
    fail "the mounted archive is not the tree it was made from"
  fi
  fusermount3 -u "$work/mnt" || { umount -l "$work/mnt"; fail "fusermount3 -u failed"; }
  echo "   mounted an archive with $(command -v arkwell-mount), compared it and unmounted it"
  rm -rf "$work"
}

make_tree() {
  mkdir -p "$1/sub/deeper"
  printf 'alpha\n' >"$1/a.txt"
  : >"$1/sub/zero"
  seq 1 2000 >"$1/sub/deeper/numbers"
}

# tree-archive of one build: the tree written on every core gives Arkwell3's
# bytes, extracts back to the tree, reads back at random offsets, and every
# hostile archive (those the
# tests' HostileImages writes, when the build has it) extracts with nothing
# written outside its target.
check_tree_archive() {
  local tool=$1 bin=$2 work=$3 run_env=$4 image status
  # shellcheck disable=SC2086
  env $run_env "$bin/tree-archive" write /compress /encrypt -- "$work/$tool-tree.apk" "$work/tree" ||
    fail "$tool tree-archive write failed"
  Arkwell3 /compress /encrypt -- "$work/arkwell3.apk" "$work/tree" >/dev/null || fail "Arkwell3 failed"
  cmp -s "$work/$tool-tree.apk" "$work/arkwell3.apk" ||
    fail "$tool tree-archive write does not give Arkwell3's bytes"
  mkdir "$work/$tool-out"
  # shellcheck disable=SC2086
  env $run_env "$bin/tree-archive" extract -- "$work/$tool-tree.apk" "$work/$tool-out" ||
    fail "$tool tree-archive extract failed"
  diff -r "$work/tree" "$work/$tool-out" >/dev/null || fail "$tool tree-archive extract differs from the tree"
  # shellcheck disable=SC2086
  env $run_env "$bin/tree-archive" read -- "$work/$tool-tree.apk" ||
    fail "$tool tree-archive read found other bytes at random offsets"
  [[ -x $hostile_images ]] || return 0
  mkdir "$work/$tool-hostile"
  "$hostile_images" "$work/$tool-hostile" || fail "HostileImages failed"
  for image in "$work/$tool-hostile"/*.apk; do
    mkdir -p "$image.out/target"
    status=0
    # shellcheck disable=SC2086
    env $run_env "$bin/tree-archive" extract -- "$image" "$image.out/target" 2>/dev/null || status=$?
    ((status <= 1)) || fail "$tool tree-archive extract of $image ended with status $status"
    [[ -z $(find "$image.out" -mindepth 1 -not -path "$image.out/target" -not -path "$image.out/target/*") ]] ||
      fail "$tool tree-archive extract of $image wrote outside its target"
  done
}

# Builds examples/ against libarkwell twice, with find_package and with
# pkg-config, and runs both builds: write-archive writes an archive of a
# tree (checked by the packaged ArkwellUnpack /test), list-member lists it
# and an archive of the packaged Arkwell3, and extracts one member of each.
# cmake_args and pc_env say where the library is; run_env what the
# pkg-config build needs to find it at run time.
check_examples() {
  local label=$1 cmake_args=$2 pc_env=$3 run_env=$4 work tool bin
  work=$(mktemp -d "$scratch/examples.XXXX")
  make_tree "$work/tree"
  Arkwell3 /compress -- "$work/tree.apk" "$work/tree" >/dev/null || fail "Arkwell3 failed"
  # shellcheck disable=SC2086 # the arguments are words
  cmake -S "$repo/examples" -B "$work/cmake" $cmake_args >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; fail "examples do not build with find_package against $label"; }
  mkdir "$work/pkg-config"
  # shellcheck disable=SC2086
  (cd "$work/pkg-config" && env $pc_env make -f "$repo/examples/Makefile" >"$work/make.log" 2>&1) ||
    { cat "$work/make.log" >&2; fail "examples do not build with pkg-config against $label"; }
  for tool in cmake pkg-config; do
    bin="$work/$tool"
    # shellcheck disable=SC2086
    (cd "$work" && env $run_env "$bin/write-archive" /compress /encrypt "$tool.apk" tree/a.txt \
      tree/sub/zero tree/sub/deeper/numbers) || fail "$tool write-archive failed"
    ArkwellUnpack /test -- "$work/$tool.apk" >/dev/null || fail "the archive of $tool write-archive does not pass /test"
    # shellcheck disable=SC2086
    out=$(env $run_env "$bin/list-member" "$work/$tool.apk") || fail "$tool list-member failed: $out"
    [[ $(head -1 <<<"$out") == "generation 3, 4 members" ]] || fail "$tool list-member: $out"
    grep -q '^cs .* MANIFEST.txt$' <<<"$out" || fail "$tool list-member does not list MANIFEST.txt"
    # shellcheck disable=SC2086
    out=$(env $run_env "$bin/list-member" "$work/tree.apk") || fail "$tool list-member failed: $out"
    [[ $(head -1 <<<"$out") == "generation 3, 3 members" ]] || fail "$tool list-member: $out"
    for archive in tree "$tool"; do
      member='sub\deeper\numbers'
      [[ $archive == tree ]] || member="tree\\$member"
      # shellcheck disable=SC2086
      env $run_env "$bin/list-member" "$work/$archive.apk" "$member" "$work/numbers" ||
        fail "$tool list-member did not extract $member from $archive.apk"
      cmp -s "$work/tree/sub/deeper/numbers" "$work/numbers" || fail "$tool list-member extracted other bytes"
    done
    check_tree_archive "$tool" "$bin" "$work" "$run_env"
  done
  echo "   built with find_package and with pkg-config against $label, and run"
  rm -rf "$work"
}

# The hostile archives of the tests, for tree-archive extract.
hostile_images=$(realpath -m "$build/tests/HostileImages")
[[ -x $hostile_images ]] || echo "   $build has no tests/HostileImages: the hostile archives are not extracted"

# Runs scripts/check-python-package.py from outside the repository with
# Debian's interpreter and the module in module_dir (env: how it finds the
# module and the library), then tests the archive it wrote with ArkwellUnpack.
check_python() {
  local module_dir=$1 work
  shift
  work=$(mktemp -d "$scratch/python.XXXX")
  make_tree "$work/tree"
  cp scripts/check-python-package.py "$work/"
  Arkwell3 /compress /encrypt -- "$work/tree.apk" "$work/tree" >/dev/null || fail "Arkwell3 failed"
  (cd "$work" && env PYTHONDONTWRITEBYTECODE=1 "$@" /usr/bin/python3 -s check-python-package.py \
    "$module_dir" "$version" tree tree.apk written.apk) || fail "the Python module failed from $module_dir"
  ArkwellUnpack /test -- "$work/written.apk" >/dev/null || fail "the Python module's archive does not pass /test"
  rm -rf "$work"
}

echo "== packaged programs, examples and Python module from the scratch root"
PATH="$root/usr/bin:$PATH" check_programs "$root/usr/bin"
PATH="$root/usr/bin:$PATH" check_python "$root/$python_dir" PYTHONPATH="$root/${python_dir%/arkwell}" \
  ARKWELL_LIBRARY="$root/usr/lib/libarkwell.so.1"
if [[ -n $mount_built && $(id -u) -eq 0 && -e /dev/fuse ]]; then
  PATH="$root/usr/bin:$PATH" check_mount
fi
PATH="$root/usr/bin:$PATH" check_examples "the scratch root" "-DCMAKE_PREFIX_PATH=$root/usr" \
  "PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$root/usr/lib/pkgconfig" \
  "LD_LIBRARY_PATH=$root/usr/lib"

echo "== a C-only CMake project is told what Arkwell::arkwell_static needs"
mkdir "$scratch/c-only"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(conly LANGUAGES C)\nfind_package(Arkwell 1.2 CONFIG REQUIRED)\n' \
  >"$scratch/c-only/CMakeLists.txt"
out=$(cmake -S "$scratch/c-only" -B "$scratch/c-only/build" "-DCMAKE_PREFIX_PATH=$root/usr" 2>&1) ||
  fail "a C-only project does not configure with find_package(Arkwell): $out"
grep -q 'Arkwell::arkwell_static holds C++ code: a C-only project' <<<"$out" ||
  fail "ArkwellConfig.cmake says nothing to a C-only project: $out"

if [[ "${CI:-}" == true && $(id -u) -eq 0 ]]; then
  echo "== apt-get install the four packages"
  for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      fail "$package is installed already; not touching it"
    fi
  done
  export DEBIAN_FRONTEND=noninteractive
  remove_packages() { apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; }
  trap 'remove_packages; rm -rf "$scratch"' EXIT
  apt-get install -y -qq "${deb[@]}" >/dev/null 2>"$scratch/apt.log" ||
    { cat "$scratch/apt.log" >&2; fail "apt-get install failed"; }
  check_programs /usr/bin
  if [[ -n $mount_built && -e /dev/fuse ]]; then
    check_mount
  elif [[ -n $mount_built ]]; then
    echo "   /dev/fuse is missing here: arkwell-mount installed, not mounted"
  fi
  # Minimal images may tell dpkg to leave manual pages out.
  if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "   dpkg leaves manual pages out on this machine: not looking for the installed pages"
  else
    for program in "${paged[@]}"; do
      man -w "$program" >/dev/null 2>&1 || fail "man does not find the installed page of $program"
    done
  fi
  # /lib is /usr/lib on a merged-/usr system, and the cache may name either.
  ldconfig -p | grep -qE 'libarkwell\.so\.1 .*=> (/usr)?/lib/libarkwell\.so\.1$' ||
    fail "the dynamic linker's cache does not know the installed libarkwell.so.1"
  check_examples "the installed packages" "" "" ""
  compiled=$(find "/$python_dir/__pycache__" -name '*.pyc' 2>/dev/null | wc -l)
  [[ $compiled -ge $((${#python_files[@]} - 1)) ]] ||
    fail "python3-arkwell was not byte-compiled on installation: $compiled files in /$python_dir/__pycache__"
  check_python "/$python_dir"
  apt-get purge -y -qq "${packages[@]}" >/dev/null
  [[ ! -e "/$python_dir" ]] || fail "/$python_dir is still there after the removal: $(find "/$python_dir")"
  hash -r
  ! command -v Arkwell3 >/dev/null || fail "Arkwell3 is still on the PATH after the removal"
  ! command -v arkwell-mount >/dev/null || fail "arkwell-mount is still on the PATH after the removal"
  [[ ! -e /usr/lib/libarkwell.so.1 && ! -e /usr/include/arkwell/arkwell.h ]] ||
    fail "libarkwell's files are still there after the removal"
  trap 'rm -rf "$scratch"' EXIT
fi

echo "package check passed: $(for package in "${packages[@]}"; do basename "${deb[$package]}"; done | xargs)"
