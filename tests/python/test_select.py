"""The only= patterns of extractall: ArkwellUnpack's /only rules, the same
tables as its own test (tests/unpacker/MemberSelectionTest.cpp), POSIX case."""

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


DEEP_NAMES = [b"a.gz", b"docs", b"docs\\x.txt", b"docs\\sub\\y.gz", b"src\\a\\b\\c.gz",
              b"src\\a\\b\\c.txt", b"old.gz\\z.txt", b"docsx\\w.gz"]

DEEP_CASES = [
    # "**" at the front: any depth, the top level included
    ("**/*.gz", [b"a.gz", b"docs\\sub\\y.gz", b"src\\a\\b\\c.gz", b"old.gz\\z.txt", b"docsx\\w.gz"]),
    ("**\\c.*", [b"src\\a\\b\\c.gz", b"src\\a\\b\\c.txt"]),
    # at the end: everything below, never a member of that name
    ("docs/**", [b"docs\\x.txt", b"docs\\sub\\y.gz"]),
    ("docs/**/", [b"docs\\x.txt", b"docs\\sub\\y.gz"]),
    ("**", DEEP_NAMES),
    # in the middle: zero levels or several
    ("src/**/c.gz", [b"src\\a\\b\\c.gz"]),
    ("src/a/**/b/**/c.txt", [b"src\\a\\b\\c.txt"]),
    ("docs/**/y.gz", [b"docs\\sub\\y.gz"]),
    ("docs/**/x.txt", [b"docs\\x.txt"]),
    ("**/**/b", [b"src\\a\\b\\c.gz", b"src\\a\\b\\c.txt"]),
    ("src/**/a/b/c.gz", [b"src\\a\\b\\c.gz"]),
    # within a level "**" is "*": it stays in that level
    ("doc**/*.gz", [b"docsx\\w.gz"]),
    ("s**", [b"src\\a\\b\\c.gz", b"src\\a\\b\\c.txt"]),
    ("**/nothing", []),
    ("src/**/d.gz", []),
]


@pytest.mark.parametrize("pattern,selected", DEEP_CASES, ids=[case[0] for case in DEEP_CASES])
def test_two_stars_as_a_level_match_any_number_of_levels(pattern, selected):
    kept, _ = select([pattern], DEEP_NAMES)
    assert [DEEP_NAMES[i] for i in kept] == selected


def test_many_stars_against_a_long_name_stay_linear():
    # Patterns that make a backtracking matcher take exponential time,
    # against names of 4,096 bytes that almost match: this returns at once
    # when the matching is linear and hangs past ctest's timeout when not.
    stars = "*a" * 29 + "*b"
    levels = "**/a/" * 29 + "**/b"
    star_levels = "*/" * 30 + "b"
    flat = b"a" * 4096
    deep = b"\\".join([b"a"] * 2048)
    for name in [flat, deep]:
        for pattern in [stars, levels, star_levels, "**/" + stars]:
            assert select([pattern], [name])[0] == [], (pattern[:20], len(name))
    assert select([stars], [flat + b"b"])[0] == [0]
    assert select([levels], [deep + b"\\b"])[0] == [0]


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

