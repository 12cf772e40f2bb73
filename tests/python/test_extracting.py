"""extract and extractall: the trees they give back, and what they refuse."""

from __future__ import annotations

import os
from pathlib import Path

import pytest
from conftest import program, run

import arkwell


def files_below(root: Path) -> dict[str, bytes]:
    """Every file below root by its path relative to root; links as "->target"."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = Path(directory) / name
            key = path.relative_to(root).as_posix()
            found[key] = b"->" + os.fsencode(os.readlink(path)) if path.is_symlink() else path.read_bytes()
    return found


@pytest.mark.parametrize("threads", [1, 0])
def test_extractall_gives_back_the_tree(tmp_path, tree, threads):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL3"), "/compress", "/encrypt", "--", path, root)
    target = tmp_path / "out" / "deeper"  # made, with its parents
    with arkwell.open(path) as archive:
        archive.extractall(target, threads=threads)
    assert files_below(target) == files


def test_extract_one_member_returns_its_path(tmp_path, tree):
    root, files = tree
    path = tmp_path / "tree.apk"
    run(program("ARKWELL2"), "--", path, root)
    with arkwell.open(path) as archive:
        made = archive.extract("sub/deeper/numbers", tmp_path / "one")
    assert made == str(tmp_path / "one" / "sub" / "deeper" / "numbers")
    assert files_below(tmp_path / "one") == {"sub/deeper/numbers": files["sub/deeper/numbers"]}


# Stored names no writer makes; each member holds its name's bytes.
UNSAFE = [b"..\\evil", b"\\rooted", b"sub\\..\\..\\evil", b".arkwell-partial-9", b"sub\\\\double",
          b"dot\\.\\x"]


def test_refused_names_write_nothing_outside_the_target(tmp_path, named_archive):
    path = named_archive(b"first.txt", *UNSAFE, b"sub\\last.txt")
    target = tmp_path / "jail" / "target"
    target.mkdir(parents=True)
    with arkwell.open(path) as archive:
        with pytest.raises(arkwell.BadArchive):
            archive.extractall(target)
        # the good members around them are extracted all the same
        assert files_below(tmp_path / "jail") == {"target/first.txt": b"first.txt",
                                                   "target/sub/last.txt": b"sub\\last.txt"}
        for name in UNSAFE:
            with pytest.raises(arkwell.BadArchive):
                archive.extract(name, target)
    assert sorted(os.listdir(tmp_path)) == sorted(["jail", path.name])


def test_never_writes_through_a_link_already_there(tmp_path, named_archive):
    outside = tmp_path / "outside"
    outside.mkdir()
    target = tmp_path / "target"
    target.mkdir()
    os.symlink(outside, target / "sub")
    os.symlink(outside / "file", target / "file")
    path = named_archive(b"sub\\x", b"file")
    with arkwell.open(path) as archive:
        with pytest.raises(FileExistsError, match="symbolic link"):
            archive.extractall(target)
        assert os.listdir(outside) == []
        # a link at a member's own path is replaced with overwrite, never
        # followed; one at a level above it never is
        with pytest.raises(FileExistsError, match="symbolic link"):
            archive.extractall(target, overwrite=True)
        assert os.listdir(outside) == []
        assert (target / "file").read_bytes() == b"file" and not (target / "file").is_symlink()


def test_a_taken_path_fails_is_skipped_or_replaced(tmp_path, named_archive):
    path = named_archive(b"a.txt", b"b.txt")
    target = tmp_path / "target"
    target.mkdir()
    (target / "a.txt").write_bytes(b"mine")
    with arkwell.open(path) as archive:
        with pytest.raises(FileExistsError):
            archive.extractall(target)
        assert files_below(target) == {"a.txt": b"mine", "b.txt": b"b.txt"}
        archive.extractall(target, skip=True)
        assert files_below(target) == {"a.txt": b"mine", "b.txt": b"b.txt"}
        archive.extractall(target, overwrite=True)
        assert files_below(target) == {"a.txt": b"a.txt", "b.txt": b"b.txt"}
        with pytest.raises(ValueError):
            archive.extractall(target, overwrite=True, skip=True)


def test_only_extracts_what_the_patterns_select(tmp_path, named_archive):
    path = named_archive(b"top.txt", b"src\\a.c", b"src\\deep\\b.c", b"docs\\c.txt")
    with arkwell.open(path) as archive:
        archive.extractall(tmp_path / "one", only="src")
        archive.extractall(tmp_path / "two", only=["**/*.c", b"docs\\"])
        with pytest.raises(KeyError, match="nothing"):
            archive.extractall(tmp_path / "three", only=["*.txt", "nothing"])
    assert sorted(files_below(tmp_path / "one")) == ["src/a.c", "src/deep/b.c"]
    assert sorted(files_below(tmp_path / "two")) == ["docs/c.txt", "src/a.c", "src/deep/b.c"]
    assert sorted(files_below(tmp_path / "three")) == ["top.txt"]  # the rest is still done


def test_a_damaged_member_leaves_no_file(tmp_path, hostile_images):
    for image, damaged, case in hostile_images:
        if damaged is None:
            continue
        target = tmp_path / f"{image.stem}"
        with arkwell.open(image) as archive:
            with pytest.raises(arkwell.BadArchive):
                archive.extractall(target)
            expected = {info.name for info in archive} - {damaged.replace("\\", "/")}
        assert set(files_below(target)) == expected, case
