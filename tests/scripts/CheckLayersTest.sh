#!/usr/bin/env bash
# scripts/check-layers.sh on small trees of one include each: it must refuse
# every include that points up or across the top layers, and take every one
# that points down, in every spelling of the directive. The same for link
# graphs of one edge each, written as `cmake --graphviz` writes them.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# file | its one line | pass or fail
cases=(
  'platform/Errors.cpp|#include "platform/Errors.h"|pass'
  'transforms/Compress.h|#include "platform/Errors.h"|pass'
  'format/Header.cpp|#include "transforms/Buffer.h"|pass'
  'engine/Walk.cpp|#include "format/Records.h"|pass'
  'archiver/BuildArchive.cpp|#include "engine/TreeArchive.h"|pass'
  'library/Writer.cpp|#include "engine/TreeArchive.h"|pass'
  'unpacker/ListMode.cpp|#include "platform/ConsoleText.h"|pass'
  'library/Reader.cpp|#include "arkwell/arkwell.h"|pass'
  'library/Reader.cpp|#include "format/ArchiveReader.h"|pass'
  'platform/Errors.cpp|#include <sys/stat.h>|pass'
  'platform/File.h|#include "transforms/Buffer.h"|fail'
  'transforms/Scramble.h|#include "format/Records.h"|fail'
  'format/ByteSink.h|#include "engine/Member.h"|fail'
  'engine/Walk.cpp|#include "archiver/BuildArchive.h"|fail'
  'engine/ExtractMembers.cpp|#include "unpacker/FaultReport.h"|fail'
  'engine/Walk.cpp|#include "library/Boundary.h"|fail'
  'format/ArchiveKeyText.cpp.in|#include "unpacker/MemberSelection.h"|fail'
  'format/Header.h|#include "library/Boundary.h"|fail'
  'archiver/BuildArchive.cpp|#include "unpacker/MemberSelection.h"|fail'
  'unpacker/ListMode.cpp|#include "archiver/BuildArchive.h"|fail'
  'library/Reader.cpp|#include "archiver/BuildArchive.h"|fail'
  'archiver/BuildArchive.cpp|#include "library/Boundary.h"|fail'
  'include/arkwell/arkwell.hpp|#include "format/Records.h"|fail'
  'format/Header.h|  #  include <engine/Member.h>|fail'
  'mount/MountTree.h|#include <arkwell/arkwell.h>|pass'
  'mount/MountTree.cpp|#include "mount/HostNames.h"|pass'
  'mount/MountTree.cpp|#include "format/StoredName.h"|fail'
  'mount/MountSession.cpp|#include "library/Boundary.h"|fail'
  'library/Reader.cpp|#include "mount/MountTree.h"|fail'
  'mount/MountTree.cpp|#include "engine/Walk.h"|fail'
)

failures=0
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  index=$((index + 1))
  tree=$scratch/$index
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  actual=pass
  bash "$check" "$tree" >/dev/null 2>&1 || actual=fail
  if [[ $actual != "$expected" ]]; then
    echo "$file with '$line': expected $expected, got $actual"
    failures=$((failures + 1))
  fi
done
# from | to | pass or fail
links=(
  'arkwell_engine|arkwell_format|pass'
  'arkwell_archiver|arkwell_console|pass'
  'arkwell_unpack|arkwell_engine|pass'
  'arkwell|arkwell_api|pass'
  'arkwell_transforms|ZLIB::ZLIB|pass'
  'arkwell_format|arkwell_engine|fail'
  'arkwell_platform|arkwell_transforms|fail'
  'arkwell_engine|arkwell_unpack|fail'
  'arkwell_archiver|arkwell_unpack|fail'
  'arkwell_api|arkwell_archiver|fail'
  'arkwell_static|arkwell_console|fail'
  'arkwell_engine|arkwell_console|fail'
  'arkwell_engine|arkwell_helpers|fail'
  'arkwell-mount|arkwell_static|pass'
  'arkwell-mount|PkgConfig::FUSE3|pass'
  'PkgConfig::FUSE3|/usr/lib/x86_64-linux-gnu/libfuse3.so|pass'
  'arkwell-mount|arkwell_format|fail'
  'arkwell-mount|arkwell_console|fail'
  'arkwell_static|arkwell-mount|fail'
)
for row in "${links[@]}"; do
  IFS='|' read -r from to expected <<<"$row"
  index=$((index + 1))
  tree=$scratch/$index
  mkdir -p "$tree"
  printf '%s\n' "digraph \"Arkwell\" {" "    \"node0\" [ label = \"$from\", shape = octagon ];" \
    "    \"node1\" [ label = \"$to\", shape = octagon ];" \
    "    \"node0\" -> \"node1\" [ style = dotted ] // $from -> $to" "}" >"$tree.dot"
  actual=pass
  bash "$check" "$tree" "$tree.dot" >/dev/null 2>&1 || actual=fail
  if [[ $actual != "$expected" ]]; then
    echo "link $from -> $to: expected $expected, got $actual"
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]]
