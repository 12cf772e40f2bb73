"""Member names between Python and the library.

A stored name is bytes, its levels joined by a backslash. Python sees it with
"/" between levels, decoded as UTF-8 with surrogateescape so that every name,
UTF-8 or not, comes back to the same bytes through os.fsencode. A name given
to the module may be str or bytes, with "/" or "\\" between levels.
"""

from __future__ import annotations

from typing import Union

Name = Union[str, bytes]

SEPARATOR = b"\\"


def to_stored(name: Name) -> bytes:
    """The stored form of name; raises TypeError for anything but str or bytes."""
    if isinstance(name, str):
        raw = name.encode("utf-8", "surrogateescape")
    elif isinstance(name, bytes):
        raw = name
    else:
        raise TypeError(f"a member name is str or bytes, not {type(name).__name__}")
    return raw.replace(b"/", SEPARATOR)


def from_stored(raw: bytes) -> str:
    """The name Python shows for the stored name raw."""
    return raw.replace(SEPARATOR, b"/").decode("utf-8", "surrogateescape")
