"""Archive.open: members as seekable files, against the original bytes."""

from __future__ import annotations

import io
import random

import pytest
from conftest import program, run

import arkwell

# Larger than a deflate block and than the file object's buffer, so that
# seeks cross both; text and noise, so that the compressed form is kept for
# one and the stored one for the other.
RNG = random.Random(1225)
CONTENTS = {
    "text.txt": b"".join(b"%06d the quick brown fox\n" % i for i in range(40_000)),
    "noise.bin": RNG.randbytes(600_000),
    "small": b"0123456789",
    "empty": b"",
}


@pytest.fixture(params=[(True, True), (True, False), (False, True), (False, False)],
                ids=["compress+scramble", "compress", "scramble", "store"])
def archive(request, tmp_path):
    compress, scramble = request.param
    path = tmp_path / "members.apk"
    with arkwell.create(path, compress=compress, scramble=scramble) as writer:
        for name, data in CONTENTS.items():
            writer.writestr(name, data)
    with arkwell.open(path) as opened:
        yield opened


def test_reads_at_random_offsets_give_the_original_bytes(archive):
    rng = random.Random(7)
    for name, data in CONTENTS.items():
        with archive.open(name) as file:
            assert isinstance(file, io.BufferedIOBase) and file.seekable()
            assert file.name == name
            for _ in range(150):
                at = rng.randrange(len(data) + 2)
                count = rng.choice([0, 1, 4096, 70_000])
                assert file.seek(at) == at
                assert file.read(count) == data[at : at + count], (name, at, count)
                assert file.tell() == at + len(data[at : at + count])
            # backwards into what was read, and from the end
            file.seek(-min(len(data), 5), io.SEEK_END)
            assert file.read() == data[-5:] if data else file.read() == b""
            file.seek(0)
            assert file.read() == data


def test_readinto_and_lines_follow_the_file_protocol(archive):
    data = CONTENTS["text.txt"]
    with archive.open("text.txt") as file:
        buffer = bytearray(100)
        assert file.readinto(buffer) == 100 and buffer == data[:100]
        file.seek(3, io.SEEK_CUR)
        assert file.readline() == data[103 : data.index(b"\n", 103) + 1]
        file.seek(len(data) + 100)
        assert file.tell() == len(data) + 100
        assert file.read(10) == b"" and file.readinto(buffer) == 0
        with pytest.raises(ValueError):
            file.seek(-1)
    with pytest.raises(ValueError):
        file.read()


def test_a_member_file_outlives_its_archive(archive):
    file = archive.open("noise.bin")
    other = archive.open("text.txt")
    archive.close()
    with pytest.raises(ValueError):
        archive.open("small")
    assert file.read() == CONTENTS["noise.bin"]
    file.close()
    other.seek(10)
    assert other.read(5) == CONTENTS["text.txt"][10:15]
    other.close()


def test_a_damaged_member_fails_at_the_end_of_a_pass(hostile_images):
    for image, damaged, case in hostile_images:
        if damaged is None:
            continue
        with arkwell.open(image) as archive:
            with archive.open(damaged) as file:
                with pytest.raises(arkwell.BadArchive):
                    file.read()
            # the same in small reads: the read that reaches the end fails
            with archive.open(damaged) as file:
                with pytest.raises(arkwell.BadArchive):
                    while file.read(7):
                        pass


def test_members_of_the_archivers_read_as_files(tmp_path, tree):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL3"), "/compress", "/encrypt", "--", path, root)
    with arkwell.open(path) as archive:
        for name, data in files.items():
            with archive.open(name) as file:
                file.seek(len(data) // 3)
                assert file.read() == data[len(data) // 3 :]
