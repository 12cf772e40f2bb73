"""The only= patterns of extractall: ArkwellUnpack's /only rules, the same
table as its own test (tests/unpacker/MemberSelectionTest.cpp), POSIX case."""

from __future__ import annotations

import pytest

from arkwell._select import select

NAMES = [b"a.txt", b"B.txt", b"sub.txt", b"sub\\c.txt", b"sub\\deep\\d.dat", b"subway\\e.txt",
         b"x*y", b"aaab\\f.txt"]
BELOW_SUB = [b"sub\\c.txt", b"sub\\deep\\d.dat"]

CASES = [
    ("a.txt", [b"a.txt"]),
    ("sub\\c.txt", [b"sub\\c.txt"]),
    ("sub/c.txt", [b"sub\\c.txt"]),
    # a directory selects everything below it, and only that directory
    ("sub", BELOW_SUB),
    ("sub/deep", [b"sub\\deep\\d.dat"]),
    (b"sub\\deep", [b"sub\\deep\\d.dat"]),
    # a trailing separator asks for a directory: never the file of that name
    ("sub/", BELOW_SUB),
    ("sub.txt\\", []),
    ("sub\\c.txt\\more", []),
    # "*" runs within one level only
    ("*.txt", [b"a.txt", b"B.txt", b"sub.txt"]),
    ("sub*", [b"sub.txt", b"sub\\c.txt", b"sub\\deep\\d.dat", b"subway\\e.txt"]),
    ("*/*.txt", [b"sub\\c.txt", b"subway\\e.txt", b"aaab\\f.txt"]),
    ("*\\deep\\*.dat", [b"sub\\deep\\d.dat"]),
    ("*", NAMES),
    ("s*b*y", [b"subway\\e.txt"]),
    # the "*" has to give back bytes it took: "a*b" against "aaab"
    ("a*b", [b"aaab\\f.txt"]),
    ("*a*a*a*b*", [b"aaab\\f.txt"]),
    ("s?b", BELOW_SUB),
    ("?.txt", [b"a.txt", b"B.txt"]),
    ("??.txt", []),
    # wildcards in the pattern also match themselves in a name
    ("x*y", [b"x*y"]),
    ("x*", [b"x*y"]),
    ("x?y", [b"x*y"]),
    # no stored name has an empty level
    ("", []),
    ("sub//c.txt", []),
    ("/a.txt", []),
    # case counts on POSIX
    ("A.TXT", []),
    ("SUB", []),
]


@pytest.mark.parametrize("pattern,selected", CASES, ids=[str(case[0]) for case in CASES])
def test_one_pattern_selects_files_and_whole_directories(pattern, selected):
    kept, unused = select([pattern], NAMES)
    assert [NAMES[i] for i in kept] == selected
    assert unused == ([] if selected else [pattern])


def test_several_patterns_select_the_union_in_directory_order():
    patterns = ["subway", "nothing", "a.txt", "sub/*.txt", "a.*", "no/such"]
    kept, unused = select(patterns, NAMES)
    assert [NAMES[i] for i in kept] == [b"a.txt", b"sub\\c.txt", b"subway\\e.txt"]
    assert unused == ["nothing", "no/such"]

