"""Which members a list of patterns selects: ArkwellUnpack's /only rules.

A pattern is split into levels at "\\" and "/". Within a level "*" matches
any run of bytes and "?" any one byte; every other byte matches itself (case
counts, as on the POSIX hosts the library runs on). A pattern selects a
member when its levels match the first levels of the member's stored name:
all of them (the member itself) or a leading run (a directory, and with it
everything below). A pattern that ends with a separator names a directory: it
selects only what lies below one.
"""

from __future__ import annotations

import re
from typing import Iterable, Sequence

from ._names import SEPARATOR, Name, to_stored


class _Level:
    """One level of a pattern. The runs between stars are matched leftmost
    in turn, so the work stays within the product of the two lengths."""

    def __init__(self, pattern: bytes) -> None:
        runs = pattern.split(b"*")
        self._runs = [
            re.compile(b"".join(b"." if byte == b"?" else re.escape(byte) for byte in _bytes(run)), re.DOTALL)
            for run in runs
        ]
        self._lengths = [len(run) for run in runs]

    def matches(self, level: bytes) -> bool:
        runs, lengths = self._runs, self._lengths
        if len(runs) == 1:
            return runs[0].fullmatch(level) is not None
        if runs[0].match(level) is None:
            return False
        start, end = lengths[0], len(level) - lengths[-1]
        if end < start or runs[-1].fullmatch(level, end) is None:
            return False
        for run in runs[1:-1]:
            found = run.search(level, start, end)
            if found is None:
                return False
            start = found.end()
        return True


def _bytes(run: bytes) -> Iterable[bytes]:
    return (run[i : i + 1] for i in range(len(run)))


class Pattern:
    def __init__(self, pattern: Name) -> None:
        stored = to_stored(pattern)
        self.below_only = stored.endswith(SEPARATOR)
        if self.below_only:
            stored = stored[:-1]
        self._levels = [_Level(level) for level in stored.split(SEPARATOR)]

    def selects(self, stored_name: bytes) -> bool:
        levels = stored_name.split(SEPARATOR)
        if len(levels) < len(self._levels) + self.below_only:
            return False
        return all(pattern.matches(level) for pattern, level in zip(self._levels, levels))


def select(patterns: Sequence[Name], stored_names: Sequence[bytes]) -> tuple[list[int], list[Name]]:
    """The indices of the names some pattern selects, in order, and the
    patterns that select none, in the order given."""
    compiled = [Pattern(pattern) for pattern in patterns]
    used = [False] * len(compiled)
    kept = []
    for index, name in enumerate(stored_names):
        selected = False
        for i, pattern in enumerate(compiled):
            if pattern.selects(name):
                used[i] = selected = True
        if selected:
            kept.append(index)
    return kept, [pattern for pattern, hit in zip(patterns, used) if not hit]
