"""What every test of the Python module shares: the programs of the build
under test, a small tree, and the archives the C++ helpers write.

The test command sets ARKWELL_LIBRARY (the library under test), PYTHONPATH
(python/ of the sources) and the programs' paths; a program that is not set
skips the tests that need it."""

from __future__ import annotations

import os
import random
import subprocess
from pathlib import Path

import pytest


def program(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set: run through ctest")
    return path


def run(*command: str | os.PathLike[str], cwd: os.PathLike[str] | None = None) -> str:
    done = subprocess.run(
        [os.fspath(part) for part in command], cwd=cwd, capture_output=True, check=False
    )
    assert done.returncode == 0, f"{command} failed: {done.stderr!r}"
    return done.stdout.decode("utf-8", "surrogateescape")


def make_tree(root: Path) -> dict[str, bytes]:
    """A tree of text, binary, empty and larger-than-a-block files; returns
    each file's contents under its member name."""
    rng = random.Random(20261225)
    files = {
        "a.txt": b"alpha\n",
        "sub/zero": b"",
        "sub/deeper/numbers": "".join(f"{i}\n" for i in range(1, 5001)).encode(),
        "sub/random.bin": rng.randbytes(70_000),
        # past the archivers' 256 KiB block, so that they take their large-file path
        "big/text.txt": b"".join(b"line %d of the big one\n" % i for i in range(20_000)),
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return files


@pytest.fixture
def tree(tmp_path: Path) -> tuple[Path, dict[str, bytes]]:
    root = tmp_path / "tree"
    return root, make_tree(root)


@pytest.fixture
def named_archive(tmp_path: Path):
    """Writes an archive whose members have the stored names given (any bytes),
    each holding its name's bytes, and returns its path."""
    helper = program("ARKWELL_NAMED_ARCHIVE")
    count = 0

    def write(*names: bytes) -> Path:
        nonlocal count
        count += 1
        path = tmp_path / f"named-{count}.apk"
        subprocess.run([helper, os.fsencode(path), *names], check=True)
        return path

    return write


@pytest.fixture(scope="session")
def hostile_images(tmp_path_factory: pytest.TempPathFactory) -> list[tuple[Path, str | None, str]]:
    """The hostile-archive table of both generations: (image, the damaged
    member's stored name or None when the whole archive is refused, case)."""
    directory = tmp_path_factory.mktemp("hostile")
    subprocess.run([program("ARKWELL_HOSTILE_IMAGES"), directory], check=True)
    cases = []
    for line in (directory / "cases.txt").read_bytes().splitlines():
        file, member, _message, case = line.split(b"\t")
        cases.append((directory / file.decode(), None if member == b"-" else member.decode(), case.decode()))
    assert cases, "HostileImages wrote no case"
    return cases
