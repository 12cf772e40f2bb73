"""Times the arkwell module against Python's zipfile on one tree, side by
side: reading every member into bytes, extractall, and writing the tree with
compression. Prints a Markdown table; bench/python.sh runs it on bench's
source-text corpus.

Usage: python3 bench/python_vs_zipfile.py TREE SCRATCH [--reps N] [--programs DIR]
zipfile reads and extracts an archive that `zip -9 -r` made of TREE and
writes one with ZipFile.write per file (ZIP_DEFLATED, level 9); arkwell reads
and extracts the archive it wrote with add_tree (generation 3, compressed,
not scrambled, every core the process may use). With --programs, the
programs of that build directory do the same beside them, for reference:
Arkwell3 /compress writes, ArkwellUnpack /test reads every member,
ArkwellUnpack extracts."""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile
from typing import Callable

import arkwell

# The targets: arkwell's time at most this share of zipfile's.
TARGETS = {"read every member": 1.0, "extractall": 0.3, "write the tree, compressed": 0.15}


def best(reps: int, run: Callable[[], object], before: Callable[[], object] = lambda: None) -> float:
    times = []
    for _ in range(reps):
        before()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def files_of(tree: str) -> list[tuple[str, str]]:
    """(path, member name) of every regular file, in a walk's order."""
    found = []
    for directory, subdirectories, names in os.walk(tree):
        subdirectories.sort()
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append((path, os.path.relpath(path, tree)))
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("scratch")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--programs")
    options = parser.parse_args()
    programs = options.programs
    tree, scratch, reps = os.path.abspath(options.tree), options.scratch, options.reps
    os.makedirs(scratch, exist_ok=True)
    zip_path = os.path.join(scratch, "tree.zip")
    apk_path = os.path.join(scratch, "tree.apk")
    written_zip = os.path.join(scratch, "written.zip")
    files = files_of(tree)
    size = sum(os.path.getsize(path) for path, _ in files)
    print(f"{len(files)} files, {size / 1e6:.0f} MB; {len(os.sched_getaffinity(0))} cores; "
          f"libarkwell {arkwell.__version__}; Python {sys.version.split()[0]}", file=sys.stderr)

    if os.path.exists(zip_path):
        os.remove(zip_path)
    subprocess.run(["zip", "-9", "-r", "-q", zip_path, "."], cwd=tree, check=True)

    def zip_write() -> None:
        with zipfile.ZipFile(written_zip, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
            for path, name in files:
                archive.write(path, name)

    def apk_write() -> None:
        with arkwell.create(apk_path, generation=3, compress=True, scramble=False, threads=0) as writer:
            left_out = writer.add_tree(tree)
        assert not left_out, left_out

    def program(*arguments: str) -> Callable[[], object]:
        command = [os.path.join(programs or "", arguments[0]), *arguments[1:]]
        return lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def reference(reps: int, run: Callable[[], object], before: Callable[[], object] = lambda: None) -> str:
        return f"{best(reps, run, before):.2f}" if programs else "-"

    rows = []
    # Writing once more than the rest would be long: one run each.
    rows.append(("write the tree, compressed", best(1, zip_write), best(1, apk_write),
                 reference(1, program("Arkwell3", "/compress", "--", os.path.join(scratch, "program.apk"), tree))))

    def zip_read() -> None:
        with zipfile.ZipFile(zip_path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    archive.read(info)

    def apk_read() -> None:
        with arkwell.open(apk_path) as archive:
            for info in archive:
                archive.read(info)

    rows.append(("read every member", best(reps, zip_read), best(reps, apk_read),
                 reference(reps, program("ArkwellUnpack", "/test", "--", apk_path))))

    target = os.path.join(scratch, "extracted")

    def clear() -> None:
        shutil.rmtree(target, ignore_errors=True)

    def zip_extract() -> None:
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(target)

    def apk_extract() -> None:
        with arkwell.open(apk_path) as archive:
            archive.extractall(target)

    theirs, ours = best(reps, zip_extract, clear), best(reps, apk_extract, clear)
    # What arkwell's last run left is the tree.
    subprocess.run(["diff", "-r", "-q", tree, target], check=True)

    def make_target() -> None:
        clear()
        os.makedirs(target)

    unpack = reference(reps, program("ArkwellUnpack", "--", apk_path, target), make_target)
    rows.append(("extractall", theirs, ours, unpack))
    clear()

    print("| operation | zipfile (s) | arkwell (s) | program (s) | arkwell / zipfile | target |")
    print("|---|--:|--:|--:|--:|--:|")
    for operation, theirs, ours, program_time in rows:
        ratio = ours / theirs
        verdict = "met" if ratio <= TARGETS[operation] else "missed"
        print(f"| {operation} | {theirs:.2f} | {ours:.2f} | {program_time} | {ratio:.3f} | "
              f"{TARGETS[operation]} ({verdict}) |")
    print(f"\nsizes: zip -9 {os.path.getsize(zip_path)}, ZipFile.write {os.path.getsize(written_zip)}, "
          f"arkwell {os.path.getsize(apk_path)} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
