"""Writing: the archivers' bytes, refused names, finish and abort, faults."""

from __future__ import annotations

import io
import os
import subprocess

import pytest
from conftest import program, run

import arkwell

OPTIONS = [
    ((), dict(compress=False, scramble=False)),
    (("/compress",), dict(compress=True, scramble=False)),
    (("/encrypt",), dict(compress=False, scramble=True)),
    (("/compress", "/encrypt"), dict(compress=True, scramble=True)),
]


@pytest.mark.parametrize("options,flags", OPTIONS, ids=lambda o: str(o))
@pytest.mark.parametrize("archiver,generation", [("ARKWELL2", 2), ("ARKWELL3", 3)])
def test_writes_the_archivers_bytes(tmp_path, tree, archiver, generation, options, flags):
    root, files = tree
    theirs = tmp_path / "theirs.apk"
    # The archiver prints each stored name as it adds it: its order.
    order = run(program(archiver), *options, "--", theirs, root).splitlines()
    assert sorted(name.replace("\\", "/") for name in order) == sorted(files)
    ours = tmp_path / "ours.apk"
    with arkwell.create(ours, generation=generation, **flags) as writer:
        for i, name in enumerate(order):
            member = root / name.replace("\\", "/")
            # the three ways in give the same member
            if i % 2:
                writer.write(member, name)
            else:
                writer.writestr(name.replace("\\", "/"), member.read_bytes())
    assert writer.closed
    assert ours.read_bytes() == theirs.read_bytes()


def test_writestr_takes_text_as_utf8_and_any_bytes_like(tmp_path):
    path = tmp_path / "text.apk"
    with arkwell.create(path) as writer:
        writer.writestr("text.txt", "na\u00efve\n")
        writer.writestr(b"bytes.bin", bytearray(b"\x00\xff"))
        writer.writestr("view.bin", memoryview(b"abcdef")[2:4])
        writer.writestr("empty", b"")
    with arkwell.open(path) as archive:
        assert [(info.name, archive.read(info)) for info in archive] == [
            ("text.txt", "na\u00efve\n".encode()),
            ("bytes.bin", b"\x00\xff"),
            ("view.bin", b"cd"),
            ("empty", b""),
        ]


def test_write_names_a_file_after_its_path_without_arcname(tmp_path, monkeypatch):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "f.txt").write_bytes(b"f")
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "named.apk"
    with arkwell.create(path) as writer:
        writer.write("d/f.txt")
        writer.write(tmp_path / "d" / "f.txt")  # absolute: the leading "/" goes
    with arkwell.open(path) as archive:
        expected = str(tmp_path / "d" / "f.txt").lstrip("/")
        assert archive.names() == ["d/f.txt", expected]


REFUSED = [
    "../up",
    "a/../b",
    "./a",
    "a//b",
    "/root",
    "a/",
    "",
    "nul\0byte",
    ".arkwell-partial-1",
    "dir/.ARKWELL-PARTIAL-x",
    # refused on every host, so that the archive extracts on Windows too
    "tab\tname",
    "C:drive",
    "dir/con.txt",
    "stream:name",
    "wild*card",
    "trailing.",
    "twice",
]


def test_refused_names_leave_the_writer_usable(tmp_path):
    path = tmp_path / "refused.apk"
    with arkwell.create(path) as writer:
        writer.writestr("twice", b"1")
        for name in REFUSED:
            with pytest.raises(arkwell.UnsafeName) as refused:
                writer.writestr(name, b"x")
            assert isinstance(refused.value, ValueError)
            assert refused.value.code == -5
        writer.writestr("after", b"2")
    with arkwell.open(path) as archive:
        assert archive.names() == ["twice", "after"]
        assert archive.read("twice") == b"1"


def test_an_unreadable_source_file_leaves_the_writer_usable(tmp_path):
    path = tmp_path / "sources.apk"
    with arkwell.create(path) as writer:
        for missing in [tmp_path / "absent", tmp_path]:
            with pytest.raises(OSError):
                writer.write(missing, "m")
        writer.writestr("m", b"there")
    with arkwell.open(path) as archive:
        assert archive.read("m") == b"there"


def test_leaving_by_an_exception_aborts(tmp_path):
    path = tmp_path / "aborted.apk"
    with pytest.raises(RuntimeError):
        with arkwell.create(path) as writer:
            writer.writestr("a", b"a" * 1000)
            raise RuntimeError("stop")
    assert writer.closed
    # the placeholder header stays: no reader takes it for an archive
    assert path.read_bytes()[:4] == b"APK\x03"
    with pytest.raises(arkwell.BadArchive, match="unfinished"):
        arkwell.open(path)


def test_a_writer_collected_unfinished_is_given_up(tmp_path):
    path = tmp_path / "dropped.apk"
    writer = arkwell.create(path, generation=2)
    writer.writestr("a", b"a")
    del writer
    with pytest.raises(arkwell.BadArchive, match="unfinished"):
        arkwell.open(path)


def test_a_spent_writer_refuses_more(tmp_path):
    writer = arkwell.create(tmp_path / "spent.apk")
    writer.close()
    writer.close()
    writer.abort()
    with pytest.raises(ValueError):
        writer.writestr("late", b"")
    aborted = arkwell.create(tmp_path / "aborted.apk")
    aborted.abort()
    with pytest.raises(ValueError):
        aborted.write(tmp_path / "spent.apk", "late")


def test_bad_settings_are_value_errors(tmp_path):
    for generation in [1, 4, "3"]:
        with pytest.raises(ValueError):
            arkwell.create(tmp_path / "x.apk", generation=generation)  # type: ignore[arg-type]
    assert not (tmp_path / "x.apk").exists()


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full on this machine")
def test_a_full_disk_is_an_os_error():
    with pytest.raises(OSError):
        with arkwell.create("/dev/full") as writer:
            writer.writestr("a", os.urandom(1 << 20))


class Chunks:
    """A binary file object without readinto that hands out its bytes in
    pieces of at most chunk, as a pipe or socket would."""

    def __init__(self, data: bytes, chunk: int) -> None:
        self._data, self._chunk, self._at = data, chunk, 0

    def read(self, size: int) -> bytes:
        piece = self._data[self._at : self._at + min(size, self._chunk)]
        self._at += len(piece)
        return piece


def test_write_stream_takes_exactly_size_bytes_of_a_file_object(tmp_path):
    data = os.urandom(300_000)
    path = tmp_path / "streams.apk"
    with arkwell.create(path, compress=False) as writer:
        with open(tmp_path / "source", "wb+") as source:
            source.write(data + b"beyond")
            source.seek(0)
            writer.write_stream("file", source, len(data))  # readinto; the rest left unread
            assert source.read() == b"beyond"
        writer.write_stream("chunks", Chunks(data, 1000), len(data))  # read
        writer.write_stream("empty", io.BytesIO(b""), 0)
    with arkwell.open(path) as archive:
        assert [archive.read(name) for name in ["file", "chunks", "empty"]] == [data, data, b""]


class Failing(io.RawIOBase):
    def readinto(self, buffer) -> int:
        raise ConnectionResetError("the peer went away")


def test_a_stream_that_fails_or_ends_short_adds_nothing(tmp_path):
    path = tmp_path / "failed-streams.apk"
    with arkwell.create(path) as writer:
        with pytest.raises(ConnectionResetError):  # as the file object raised it
            writer.write_stream("failing", Failing(), 10)
        with pytest.raises(OSError, match="ended after 5 of 10 bytes"):
            writer.write_stream("short", io.BytesIO(b"12345"), 10)
        with pytest.raises(ValueError):
            writer.write_stream("negative", io.BytesIO(), -1)
        with pytest.raises(arkwell.Error) as large:
            writer.write_stream("huge", io.BytesIO(), 1 << 40)  # past the 32-bit field, never read
        assert large.value.code == -3
        writer.write_stream("failing", io.BytesIO(b"now"), 3)  # the name is still free
    with arkwell.open(path) as archive:
        assert archive.names() == ["failing"] and archive.read("failing") == b"now"


def test_names_that_are_not_utf8_are_stored_as_their_bytes(tmp_path):
    path = tmp_path / "names.apk"
    name = os.fsdecode(b"caf\xe9/\xff.txt")  # surrogateescape, as os.listdir gives it
    with arkwell.create(path) as writer:
        writer.writestr(name, b"1")
        writer.writestr(b"raw\\\xfe", b"2")
    with arkwell.open(path) as archive:
        assert [info.raw_name for info in archive] == [b"caf\xe9\\\xff.txt", b"raw\\\xfe"]
        assert archive.names()[0] == name
        assert archive.read(name) == b"1" and archive.read(os.fsdecode(b"raw/\xfe")) == b"2"


@pytest.mark.parametrize(
    "archiver,generation,options,flags,threads",
    [
        ("ARKWELL2", 2, (), dict(compress=False, scramble=False), 1),
        ("ARKWELL3", 3, ("/compress", "/encrypt"), dict(compress=True, scramble=True), 0),
        ("ARKWELL3", 3, ("/compress",), dict(compress=True, scramble=False), 3),
    ],
)
def test_add_tree_writes_the_archivers_bytes(tmp_path, tree, archiver, generation, options, flags,
                                             threads):
    root, _ = tree
    # Left out by both, with a warning: a dangling link, a FIFO (never opened).
    os.symlink(tmp_path / "nowhere", root / "sub" / "dangling")
    os.mkfifo(root / "fifo")
    theirs = tmp_path / "theirs.apk"
    subprocess.run([program(archiver), *options, "--", theirs, root], capture_output=True, check=False)
    ours = tmp_path / "ours.apk"
    with arkwell.create(ours, generation=generation, threads=threads, **flags) as writer:
        left_out = writer.add_tree(root)
        with pytest.raises(arkwell.UnsafeName):
            writer.writestr("a.txt", b"")  # added by the walk
    # in walk order, each with the library's reason naming the file
    assert [name for name, _ in left_out] == ["fifo", "sub/dangling"]
    assert all(name.split("/")[-1] in reason for name, reason in left_out)
    assert ours.read_bytes() == theirs.read_bytes()


def test_add_tree_of_a_missing_directory_is_an_os_error(tmp_path):
    with arkwell.create(tmp_path / "missing.apk") as writer:
        with pytest.raises(OSError, match="absent"):
            writer.add_tree(tmp_path / "absent")
        writer.writestr("still", b"usable")
