#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with MinGW-w64, checks that the
# executables import system DLLs only, and runs the tests under Wine, with
# archives crossing between the Windows build and a native one.
# Usage: scripts/test-windows.sh [build directory, default build-win] [native build]
# The native build, when given, is one that has Arkwell2, Arkwell3 and
# ArkwellUnpack built already (the test command passes build/); without it
# they are built in <build directory>-native.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
native=${2:-}
jobs=$(nproc)
phase() { echo "== $1 (at ${SECONDS}s)"; }

scripts/install-deps.sh base windows

phase "Windows cross-build in $build"
# The toolchain counts only when the build directory is first configured.
toolchain=()
[[ -f $build/CMakeCache.txt ]] ||
  toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release)
cmake -S . -B "$build" "${toolchain[@]}" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

phase "imports of the executables"
# DLLs that every Windows has; anything else (libstdc++, libwinpthread,
# zlib1.dll) would have to be shipped.
system_dlls='^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32|bcrypt|ntdll)\.dll$'
for exe in "$build"/*.exe "$build"/tests/*.exe; do
  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "$exe imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
echo "system DLLs only"

if [[ -z $native ]]; then
  native=$build-native
  phase "native build in $native (the other side of the cross-host check)"
  cmake -S . -B "$native" -DARKWELL_TESTS=OFF >/dev/null
  cmake --build "$native" -j "$jobs" --target Arkwell2 Arkwell3 ArkwellUnpack >/dev/null
fi
for program in Arkwell2 Arkwell3 ArkwellUnpack; do
  [[ -x $native/$program ]] || { echo "no $native/$program: build it first" >&2; exit 1; }
done

# A fresh Wine prefix for every run, inside the build directory. Wine's
# services inherit the standard handles of whoever starts them, so the server
# is started on its own, with its output away from ctest's pipes, and stopped
# at the end whatever happens.
export WINEPREFIX
WINEPREFIX=$(realpath -m "$build")/wineprefix
# Wine runs with address-space randomisation off where the host permits it.
# Debian's Wine has no preloader: its loader sits at 0x7D000000, and recent
# kernels start the loader's heap anywhere in the GiB above it, which about
# once in several thousand starts covers the Windows shared data page at
# 0x7FFE0000; that process then dies before it runs, and CreateProcess fails
# with ERROR_INTERNAL_ERROR. Where a container refuses the personality, Wine
# runs as it is and only the tests' own starts are tried again.
wine_env=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  wine_env=(setarch "$(uname -m)" -R)
else
  echo "address-space randomisation stays on: a Wine start may fail now and then" >&2
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  # Should the server's socket directory under /tmp have gone meanwhile, -k
  # finds no server: end what is left of this prefix's processes by their id.
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    grep -qE '^(wine|.*\.exe$)' "/proc/$pid/comm" 2>/dev/null || continue
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    kill "$pid" 2>/dev/null || true
  done
}
stop_wine  # what an interrupted run may have left
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT
"${wine_env[@]}" wineserver -p >/dev/null 2>&1 </dev/null
"${wine_env[@]}" wineboot --init >"$build/wineboot.log" 2>&1 </dev/null

phase "tests under Wine"
"${wine_env[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 </dev/null

phase "archives crossing hosts"
cross=$build/cross
rm -rf "$cross"
mkdir -p "$cross"
for program in Arkwell2 Arkwell3; do
  for options in "" "/compress" "/encrypt" "/compress /encrypt"; do
    # shellcheck disable=SC2086 # the options are words
    "${wine_env[@]}" wine "$build/$program.exe" $options "$cross/windows.apk" examples/sample \
      >/dev/null </dev/null
    # shellcheck disable=SC2086
    "$native/$program" $options "$cross/linux.apk" examples/sample >/dev/null
    rm -rf "$cross/from-windows" "$cross/from-linux"
    "$native/ArkwellUnpack" "$cross/windows.apk" "$cross/from-windows" >/dev/null
    "${wine_env[@]}" wine "$build/ArkwellUnpack.exe" "$cross/linux.apk" "$cross/from-linux" \
      >/dev/null </dev/null
    for extracted in from-windows from-linux; do
      if ! diff -r examples/sample "$cross/$extracted" >/dev/null; then
        echo "$program $options: $extracted differs from the source tree" >&2
        exit 1
      fi
    done
  done
done
echo "every archive of each host extracts on the other (${SECONDS}s in all)"
