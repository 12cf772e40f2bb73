#!/usr/bin/env bash
# Builds the Debian package and checks it: its name, version and Depends field,
# its contents and manual pages, and the packaged programs run from a scratch
# root (dpkg -x): their usage lines and an archive round trip. In CI, as root,
# it also installs the package with apt-get, runs the programs from the PATH,
# and removes the package again.
# Usage: scripts/test-package.sh [build directory]: without one it makes a
# Release build in build-pkg; with one it packages that (configured) build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=${1:-build-pkg}

fail() { echo "test-package: $*" >&2; exit 1; }

scripts/install-deps.sh base package

echo "== build and Debian package in $build"
if [[ $# -eq 0 ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DARKWELL_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/arkwell_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack -G DEB failed"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
deb="$build/arkwell_${version}_${arch}.deb"
[[ -f "$deb" ]] || fail "cpack did not make $deb: $(ls "$build"/*.deb 2>/dev/null)"

# Every program that was built must be in the package.
programs=(Arkwell2 Arkwell3)
[[ -n $(find "$build" -name ArkwellUnpack -type f -perm -u+x -print -quit) ]] && programs+=(ArkwellUnpack)
echo "   $deb: ${programs[*]}"

[[ $(dpkg-deb -f "$deb" Package) == arkwell ]] || fail "package name is not arkwell"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "package architecture is not $arch"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

echo "== contents"
expect=()
for program in "${programs[@]}"; do
  expect+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
[[ -f docs/format.md ]] && expect+=(usr/share/doc/arkwell/format.md)
for path in "${expect[@]}"; do
  [[ -f "$root/$path" ]] || fail "$path is not in the package"
done
for program in "${programs[@]}"; do
  [[ -x "$root/usr/bin/$program" ]] || fail "usr/bin/$program is not executable"
done
strays=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v -e '^\./usr/bin/' -e '^\./usr/share/man/man1/' \
  -e '^\./usr/share/doc/arkwell/' -e '/$' || true)
[[ -z "$strays" ]] || fail "unexpected files in the package: $strays"

echo "== Depends"
# Every dependency must be the package of a library that the programs load,
# and zlib's must be among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "   $depends"
linked=()
for program in "${programs[@]}"; do
  while read -r soname; do
    while read -r owner; do linked+=("$owner"); done < <(
      dpkg-query -S "*/$soname" 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' | sed 's/:.*//;s/ //g')
  done < <(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
dependencies=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//;s/[[:space:]]//g;s/:.*//' | grep -v '^$')
for package in $dependencies; do
  printf '%s\n' "${linked[@]}" | grep -qx "$package" ||
    fail "Depends names $package, which holds no library the programs load"
done
grep -qx zlib1g <<<"$dependencies" || fail "Depends does not name zlib1g"

echo "== manual pages"
for program in "${programs[@]}"; do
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
    out=$("$program" 2>&1) || fail "$program without arguments exited with status $?"
    [[ $out == "incorrect number of parameters" ]] || fail "$program usage line: $out"
  done
  mkdir -p "$work/tree/sub/deeper"
  printf 'alpha\n' >"$work/tree/a.txt"
  : >"$work/tree/sub/zero"
  seq 1 2000 >"$work/tree/sub/deeper/numbers"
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
  rm -rf "$work"
}

echo "== packaged programs from the scratch root"
PATH="$root/usr/bin:$PATH" check_programs "$root/usr/bin"

if [[ "${CI:-}" == true && $(id -u) -eq 0 ]]; then
  echo "== apt-get install ./$(basename "$deb")"
  if dpkg-query -W -f='${Status}' arkwell 2>/dev/null | grep -q "install ok installed"; then
    fail "arkwell is installed already; not touching it"
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "./$deb" >/dev/null 2>"$scratch/apt.log" || { cat "$scratch/apt.log" >&2; fail "apt-get install failed"; }
  trap 'apt-get remove -y -qq arkwell >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  check_programs /usr/bin
  # Minimal images may tell dpkg to leave manual pages out.
  if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "   dpkg leaves manual pages out on this machine: not looking for the installed pages"
  else
    for program in "${programs[@]}"; do
      man -w "$program" >/dev/null 2>&1 || fail "man does not find the installed page of $program"
    done
  fi
  apt-get remove -y -qq arkwell >/dev/null
  ! command -v Arkwell3 >/dev/null || fail "Arkwell3 is still on the PATH after the removal"
  trap 'rm -rf "$scratch"' EXIT
fi

echo "package check passed: $(basename "$deb")"
