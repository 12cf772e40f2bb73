#!/usr/bin/env bash
# libarkwell holds the layers below the programs and nothing else: no
# command-line parsing, no program entry and no console code, defined in any
# of the libraries given.
# Usage: LibraryContents.sh LIBRARY...
set -euo pipefail
export LC_ALL=C
# The programs' entries and command lines, and the console's functions.
absent='arkwell::(RunArchiver|RunUnpacker|ParseCommandLine|ParseUnpackerCommandLine|ConsoleText|'
absent+='platform::(WriteLine|WriteOut|WriteError|FlushOutput|GatherOutputLines|'
absent+='host::(WriteStandardOutput|StandardOutputIsTerminal|WriteStandardError)))\('
found=0
for library in "$@"; do
  if nm -C --defined-only "$library" | grep -E "$absent"; then
    echo "$library holds what belongs to the programs (above)"
    found=1
  fi
done
exit "$found"
