"""Which members a list of patterns selects: ArkwellUnpack's /only rules.

A pattern is split into levels at "\\" and "/". Within a level "*" matches
any run of bytes and "?" any one byte; every other byte matches itself (case
counts, as on the POSIX hosts the library runs on); "**" as a whole level
matches any number of levels, none included. A pattern selects a member when
its levels match the first levels of the member's stored name: all of them
(the member itself) or a leading run (a directory, and with it everything
below). A pattern that ends with a separator or with "**" names a
directory: it selects only what lies below one.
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


_ANY_LEVELS = b"**"


class Pattern:
    def __init__(self, pattern: Name) -> None:
        stored = to_stored(pattern)
        self.below_only = stored.endswith(SEPARATOR)
        levels = (stored[:-1] if self.below_only else stored).split(SEPARATOR)
        while levels and levels[-1] == _ANY_LEVELS:
            levels.pop()
            self.below_only = True
        self._levels = [None if level == _ANY_LEVELS else _Level(level) for level in levels]

    def selects(self, stored_name: bytes) -> bool:
        # The pattern's levels run as a set of states over the name's levels,
        # so the work grows with the name's length times the pattern's.
        levels = self._levels
        final = len(levels)
        states = self._widen({0})
        name_levels = stored_name.split(SEPARATOR)
        for i, level in enumerate(name_levels):
            if final in states:
                return True  # a directory of the member matched
            following = set()
            for state in states:
                pattern = levels[state]
                if pattern is None:
                    following.add(state)  # "**" takes this level too
                elif pattern.matches(level):
                    following.add(state + 1)
            if not following:
                return False
            states = self._widen(following)
        return final in states and not self.below_only

    def _widen(self, states: set[int]) -> set[int]:
        """A "**" may also take no level."""
        for i, level in enumerate(self._levels):
            if i in states and level is None:
                states.add(i + 1)
        return states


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
