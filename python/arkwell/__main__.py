"""python3 -m arkwell: lists, tests, extracts and creates archives.

    python3 -m arkwell -l ARCHIVE        list the members
    python3 -m arkwell -t ARCHIVE        test every member; the damaged ones are named
    python3 -m arkwell -e ARCHIVE DIR    extract into DIR (made if missing)
    python3 -m arkwell -c ARCHIVE DIR    write DIR's tree into a new archive (generation 3,
                                         compressed and scrambled)

Exit status 0 on success, 1 when something failed (a message on standard
error; -c finishes the archive without the files it left out), 2 for a wrong
command line."""

from __future__ import annotations

import argparse
import os
import re
import sys
from typing import Optional, Sequence, TextIO

import arkwell

# Control bytes and the UTF-8 forms of the C1 controls, each byte.
_CONTROL = re.compile(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]")


def _console(text: str) -> bytes:
    """text's bytes with the controls shown as \\xNN, so that a name from an
    archive cannot move the cursor or start an escape sequence on a terminal."""
    return _CONTROL.sub(
        lambda match: b"".join(b"\\x%02X" % byte for byte in match.group()), os.fsencode(text)
    )


def _say(text: str, stream: Optional[TextIO] = None) -> None:
    stream = stream or sys.stdout
    stream.flush()
    stream.buffer.write(_console(text) + b"\n")


def _list(path: str) -> int:
    with arkwell.open(path) as archive:
        _say(f"generation {archive.generation}, {len(archive)} members")
        for info in archive:
            flags = ("c" if info.compressed else "-") + ("s" if info.scrambled else "-")
            _say(f"{flags} {info.size:10} {info.stored_size:10} {info.crc32:08x} {info.name}")
    return 0


def _test(path: str) -> int:
    with arkwell.open(path) as archive:
        damaged = archive.test()
        for name in damaged:
            _say(f"damaged: {name}")
        _say(f"{len(archive) - len(damaged)} of {len(archive)} members intact")
    return 1 if damaged else 0


def _extract(path: str, directory: str) -> int:
    with arkwell.open(path) as archive:
        archive.extractall(directory)
    return 0


def _create(path: str, directory: str) -> int:
    with arkwell.create(path) as writer:
        left_out = writer.add_tree(directory)
    for name, reason in left_out:
        _say(f"python3 -m arkwell: left out {name}: {reason}", sys.stderr)
    return 1 if left_out else 0


def main(arguments: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m arkwell", description=__doc__.split("\n")[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-l", metavar="ARCHIVE", help="list the members")
    group.add_argument("-t", metavar="ARCHIVE", help="test every member")
    group.add_argument("-e", nargs=2, metavar=("ARCHIVE", "DIR"), help="extract ARCHIVE into DIR")
    group.add_argument("-c", nargs=2, metavar=("ARCHIVE", "DIR"), help="write DIR's tree into ARCHIVE")
    options = parser.parse_args(arguments)
    try:
        if options.l is not None:
            return _list(options.l)
        if options.t is not None:
            return _test(options.t)
        if options.e is not None:
            return _extract(*options.e)
        return _create(*options.c)
    except BrokenPipeError:
        # The reader of standard output went away (| head): no traceback, and
        # none from the flush at exit either.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (arkwell.Error, OSError) as error:
        # The library's message, without Python's "[Errno N]" before it.
        _say(f"python3 -m arkwell: {getattr(error, 'strerror', None) or error}", sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
