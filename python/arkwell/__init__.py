"""Reads and writes APK archives through libarkwell.

    with arkwell.open("a.apk") as archive:
        data = archive.read("docs/a.txt")
    with arkwell.create("b.apk") as writer:
        writer.writestr("hi.txt", b"hi")

Member names are str with "/" between levels (the stored bytes decoded as
UTF-8 with surrogateescape); every function that takes a name takes str or
bytes. docs/python.md describes the whole module.
"""

from ._errors import BadArchive, Error, UnsafeName
from ._library import VERSION as __version__
from ._reader import Archive, MemberInfo, open
from ._writer import Writer, create

__all__ = [
    "Archive",
    "BadArchive",
    "Error",
    "MemberInfo",
    "UnsafeName",
    "Writer",
    "__version__",
    "create",
    "open",
]
