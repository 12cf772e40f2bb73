"""Reading: archives of the programs, in files and in memory, names, checks."""

from __future__ import annotations

import mmap
import os
import zlib

import pytest
from conftest import program, run

import arkwell

OPTIONS = [(), ("/compress",), ("/encrypt",), ("/compress", "/encrypt")]


@pytest.mark.parametrize("options", OPTIONS, ids=lambda o: "+".join(o) or "store")
@pytest.mark.parametrize("archiver,generation", [("ARKWELL2", 2), ("ARKWELL3", 3)])
def test_reads_what_the_archivers_write(tmp_path, tree, archiver, generation, options):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program(archiver), *options, "--", path, root)
    with arkwell.open(path) as archive:
        assert archive.generation == generation
        assert len(archive) == len(files)
        assert sorted(archive.names()) == sorted(files)
        for info in archive:
            data = archive.read(info)
            assert data == files[info.name]
            assert info.size == len(data)
            assert info.crc32 == zlib.crc32(data)
            assert info.raw_name == info.name.replace("/", "\\").encode()
            assert info.scrambled == ("/encrypt" in options)
            if "/compress" not in options:
                assert not info.compressed and info.stored_size == info.size
        assert archive.test() == []
        # the largest member deflates well
        assert archive.getinfo("big/text.txt").compressed == ("/compress" in options)


def test_finds_a_name_by_either_separator_in_str_or_bytes(tmp_path, tree):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL3"), "--", path, root)
    with arkwell.open(path) as archive:
        for name in ["sub/deeper/numbers", "sub\\deeper\\numbers", b"sub/deeper/numbers",
                     b"sub\\deeper\\numbers"]:
            assert archive.getinfo(name).name == "sub/deeper/numbers"
            assert archive.read(name) == files["sub/deeper/numbers"]
            assert name in archive
        # case and levels count; a NUL cannot be in a stored name
        for absent in ["SUB/deeper/numbers", "deeper/numbers", "sub", "sub/", "a.txt\0x", ""]:
            with pytest.raises(KeyError):
                archive.getinfo(absent)
            assert absent not in archive
        assert 5 not in archive
        with pytest.raises(TypeError):
            archive.getinfo(5)  # type: ignore[arg-type]


def test_opens_bytes_in_memory_in_place_or_copied(tmp_path, tree):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL3"), "/compress", "/encrypt", "--", path, root)
    image = path.read_bytes()
    writable = bytearray(image)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for source in [image, memoryview(image), writable, memoryview(writable)[::1], mapped]:
            archive = arkwell.open(source)
            if isinstance(source, (bytearray, memoryview)) and not memoryview(source).readonly:
                # A writable buffer could change under the reader: it reads a copy.
                writable[:] = bytes(len(writable))
            assert archive.filename is None
            assert {info.name: archive.read(info) for info in archive} == files
            if source is mapped:
                # held while the reader reads in place
                with pytest.raises(BufferError):
                    mapped.close()
            archive.close()
            writable[:] = image
    with pytest.raises(TypeError):
        arkwell.open(12)  # type: ignore[arg-type]


def test_names_that_are_not_utf8_round_trip_through_fsencode(tmp_path):
    root = tmp_path / "tree"
    (root / "caf\u00e9").mkdir(parents=True)
    raw_names = [b"caf\xc3\xa9\\latin1-\xe9.txt", b"plain.txt"]
    for raw in raw_names:
        path = os.fsencode(root) + b"/" + raw.replace(b"\\", b"/")
        with open(path, "wb") as file:
            file.write(raw)
    path = tmp_path / "names.apk"
    run(program("ARKWELL3"), "--", path, root)
    with arkwell.open(path) as archive:
        assert sorted(info.raw_name for info in archive) == sorted(raw_names)
        for info in archive:
            assert os.fsencode(info.name) == info.raw_name.replace(b"\\", b"/")
            # the name as shown finds the member, and so do its bytes
            assert archive.read(info.name) == info.raw_name
            assert archive.read(os.fsencode(info.name)) == info.raw_name


def test_refuses_each_hostile_archive(hostile_images):
    for image, damaged, case in hostile_images:
        if damaged is None:
            with pytest.raises(arkwell.BadArchive) as refused:
                arkwell.open(image)
            assert refused.value.code == -2, case
            with pytest.raises(arkwell.BadArchive):
                arkwell.open(image.read_bytes())
            continue
        with arkwell.open(image) as archive:
            name = damaged.replace("\\", "/")
            assert archive.test() == [name], case
            with pytest.raises(arkwell.BadArchive, match="CRC-32|damaged|length"):
                archive.read(name)
            for info in archive:
                if info.name != name:
                    archive.read(info)


def test_failures_to_open_are_os_errors(tmp_path):
    with pytest.raises(OSError):
        arkwell.open(tmp_path / "absent.apk")
    with pytest.raises(OSError):
        arkwell.open(tmp_path)
    empty = tmp_path / "empty.apk"
    empty.write_bytes(b"")
    with pytest.raises(arkwell.BadArchive):
        arkwell.open(empty)


def test_a_closed_archive_refuses_reads(tmp_path, tree):
    root, _ = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL2"), "--", path, root)
    archive = arkwell.open(path)
    names = archive.names()
    archive.close()
    archive.close()
    assert archive.closed
    for call in [lambda: archive.read(names[0]), lambda: archive.getinfo(names[0]), archive.test]:
        with pytest.raises(ValueError):
            call()
