"""python3 -m arkwell: its output, exit statuses and messages."""

from __future__ import annotations

import os
import subprocess
import sys
import zlib

import arkwell


def cli(*arguments: object) -> subprocess.CompletedProcess[bytes]:
    # The interpreter and environment of the test run: the module and library under test.
    return subprocess.run([sys.executable, "-m", "arkwell", *map(os.fsencode, arguments)],
                          capture_output=True, check=False)


def test_lists_the_members_with_controls_escaped(named_archive):
    # Each member holds its own name's bytes, stored as they are.
    names = [b"plain.txt", b"dir\\esc\x1b[31m.txt", b"c1\xc2\x9bx", b"latin\xe9"]
    shown = [b"plain.txt", b"dir/esc\\x1B[31m.txt", b"c1\\xC2\\x9Bx", b"latin\xe9"]
    done = cli("-l", named_archive(*names))
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.splitlines() == [b"generation 2, 4 members"] + [
        b"-- %10d %10d %08x %s" % (len(name), len(name), zlib.crc32(name), line)
        for name, line in zip(names, shown)
    ]


def test_tests_and_names_the_damaged_members(tmp_path, hostile_images):
    good = tmp_path / "good.apk"
    with arkwell.create(good) as writer:
        writer.writestr("a", b"a")
    done = cli("-t", good)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"1 of 1 members intact\n", b"")
    image, damaged, _ = next(case for case in hostile_images if case[1] == "good.txt")
    done = cli("-t", image)
    assert done.returncode == 1
    assert done.stdout == b"damaged: good.txt\n2 of 3 members intact\n"


def test_failures_and_wrong_command_lines(tmp_path, hostile_images):
    refused = next(case[0] for case in hostile_images if case[1] is None)
    for arguments in [("-l", tmp_path / "absent.apk"), ("-t", refused)]:
        done = cli(*arguments)
        assert done.returncode == 1 and done.stdout == b""
        assert done.stderr.startswith(b"python3 -m arkwell: ") and done.stderr.count(b"\n") == 1
    for arguments in [(), ("-l",), ("-l", "a", "-t", "b"), ("-x", "a")]:
        done = cli(*arguments)
        assert done.returncode == 2 and b"usage: python3 -m arkwell" in done.stderr


def test_creates_an_archive_of_a_tree(tmp_path, tree):
    root, files = tree
    path = tmp_path / "made.apk"
    done = cli("-c", path, root)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    with arkwell.open(path) as archive:
        assert (archive.generation, archive.infolist()[0].scrambled) == (3, True)
        assert {info.name: archive.read(info) for info in archive} == files
    # a file it cannot add: left out, named, and the archive still finished
    os.symlink(tmp_path / "nowhere", root / "dangling")
    done = cli("-c", path, root)
    assert done.returncode == 1
    assert done.stderr.startswith(b"python3 -m arkwell: left out dangling: ")
    with arkwell.open(path) as archive:
        assert sorted(archive.names()) == sorted(files)


def test_extracts_into_a_directory_and_reports_the_first_failure(tmp_path, tree, hostile_images):
    root, files = tree
    path = tmp_path / "tree.apk"
    assert cli("-c", path, root).returncode == 0
    done = cli("-e", path, tmp_path / "out")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    for name, data in files.items():
        assert (tmp_path / "out" / name).read_bytes() == data
    image, damaged, _ = next(case for case in hostile_images if case[1] == "good.txt")
    done = cli("-e", image, tmp_path / "damaged")
    assert done.returncode == 1
    assert done.stderr.startswith(b"python3 -m arkwell: ") and b"good.txt" in done.stderr
    assert sorted(os.listdir(tmp_path / "damaged")) == ["c.txt", "sub"]


def test_a_listing_into_a_closed_pipe_ends_quietly(tmp_path):
    path = tmp_path / "many.apk"
    with arkwell.create(path, compress=False, scramble=False) as writer:
        for i in range(3000):  # a listing far past a pipe's 64 KiB
            writer.writestr(f"member-{i:05}.txt", b"")
    lister = subprocess.Popen([sys.executable, "-m", "arkwell", "-l", os.fspath(path)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lister.stdout.close()  # as `| head` does once it has its lines
    assert lister.wait() == 1
    assert lister.stderr.read() == b""
