"""Uses the packaged arkwell module as a program outside the repository would:
reads an archive of the packaged Arkwell3 (/compress /encrypt) against its
tree, whole and at an offset, extracts it, writes the tree again on every
core with add_tree (the same bytes as Arkwell3's) and file by file into a
generation-2 archive (which the caller tests with ArkwellUnpack), and reads
that back.

Usage: python3 check-python-package.py MODULE_DIR VERSION TREE ARCHIVE OUT"""

import os
import sys

import arkwell

module_dir, version, tree, archive_path, out = sys.argv[1:]


def fail(message: str) -> None:
    sys.exit(f"check-python-package: {message}")


def tree_files(root: str) -> dict[str, bytes]:
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as file:
                files[os.path.relpath(path, root)] = file.read()
    return files


if os.path.dirname(os.path.realpath(arkwell.__file__)) != os.path.realpath(module_dir):
    fail(f"arkwell was imported from {arkwell.__file__}, not from {module_dir}")
if arkwell.__version__ != version:
    fail(f"arkwell.__version__ is {arkwell.__version__}, not {version}")
files = tree_files(tree)
with arkwell.open(archive_path) as archive:
    if archive.generation != 3 or sorted(archive.names()) != sorted(files):
        fail(f"{archive_path}: generation {archive.generation}, names {archive.names()}")
    for info in archive:
        data = files[info.name]
        if archive.read(info) != data:
            fail(f"{archive_path}: {info.name} does not hold the tree's bytes")
        with archive.open(info) as member:
            member.seek(len(data) // 2)
            if member.read() != data[len(data) // 2 :]:
                fail(f"{archive_path}: {info.name} read from its middle differs")
    if archive.test():
        fail(f"{archive_path}: damaged members {archive.test()}")
    archive.extractall("extracted")
    if tree_files("extracted") != files:
        fail(f"{archive_path} did not extract to the tree it was made of")
with arkwell.create("again.apk", generation=3, compress=True, scramble=True, threads=0) as writer:
    if writer.add_tree(tree):
        fail(f"add_tree left files of {tree} out")
with open("again.apk", "rb") as again, open(archive_path, "rb") as theirs:
    if again.read() != theirs.read():
        fail("add_tree did not write Arkwell3's bytes")
with arkwell.create(out, generation=2, compress=True, scramble=False) as writer:
    for name in sorted(files):
        writer.write(os.path.join(tree, name), name)
with arkwell.open(out) as archive:
    if {info.name: archive.read(info) for info in archive} != files:
        fail(f"{out} does not read back as the tree")
print(f"   arkwell {arkwell.__version__} from {module_dir}: read, extracted, wrote and read back {len(files)} members")
