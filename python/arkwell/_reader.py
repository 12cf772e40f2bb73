"""Reading an archive: arkwell.open and the Archive it gives."""

from __future__ import annotations

import ctypes
import io
import os
from ctypes import byref, c_size_t, c_void_p
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Optional, Union

from . import _library as L
from ._buffer import PinnedBytes, new_bytes
from ._errors import check, failure
from ._handle import Handle
from ._member import open_member
from ._names import Name, from_stored, to_stored
from ._select import select

lib = L.lib


@dataclass(frozen=True, slots=True)
class MemberInfo:
    """One member, as the archive's directory records it."""

    name: str  # "/" between levels; UTF-8 with surrogateescape
    raw_name: bytes  # the stored name's bytes: "\\" between levels
    size: int  # of the original bytes
    stored_size: int  # of what the archive stores for them
    crc32: int  # of the original bytes
    offset: int  # where the stored bytes begin in the archive
    compressed: bool
    scrambled: bool
    index: int  # the member's place in the directory, from 0


Member = Union[Name, MemberInfo]
# A path, or the archive's bytes in anything that has the buffer protocol (an mmap too).
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, Any]


def _discard(context: Optional[int], data: Optional[int], size: int) -> int:
    return 0


_DISCARD = L.SINK(_discard)


class Archive:
    """An open archive: its directory checked, its members read on demand.

    Several threads may read one Archive at once. Closing it while member
    files are open leaves the library's reader to the last of them."""

    def __init__(self, source: Source) -> None:
        reader = c_void_p()
        pinned: Optional[PinnedBytes] = None
        if isinstance(source, (str, os.PathLike)):
            path = os.fspath(source)
            self.filename: Optional[str] = os.fsdecode(path)
            code = lib.arkwell_reader_open(os.fsencode(path), byref(reader))
        else:
            pinned = PinnedBytes(source)
            self.filename = None
            code = lib.arkwell_reader_open_memory(pinned.address, pinned.size, byref(reader))
        if code != L.OK:
            error = failure(code)
            if pinned is not None:
                pinned.release()
            raise error

        def free(pointer: c_void_p) -> None:
            lib.arkwell_reader_close(pointer)
            if pinned is not None:
                pinned.release()

        self._handle = Handle(reader, free)
        self._infos: Optional[list[MemberInfo]] = None
        self.generation: int = lib.arkwell_reader_generation(reader)
        self._count: int = lib.arkwell_reader_count(reader)

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the archive; member files still open keep reading."""
        self._handle.close("the archive is closed")

    @property
    def closed(self) -> bool:
        return self._handle.closed

    def __repr__(self) -> str:
        where = repr(self.filename) if self.filename is not None else "in memory"
        state = "closed" if self.closed else f"{self._count} members"
        return f"<arkwell.Archive {where}, generation {self.generation}, {state}>"

    def __len__(self) -> int:
        return self._count

    def infolist(self) -> list[MemberInfo]:
        """Every member, in directory order (the order the archiver met them)."""
        if self._infos is None:
            with self._handle as reader:
                self._infos = [self._entry(reader, i) for i in range(self._count)]
        return list(self._infos)

    def __iter__(self) -> Iterator[MemberInfo]:
        return iter(self.infolist())

    def names(self) -> list[str]:
        """Every member's name, "/" between levels, in directory order."""
        return [info.name for info in self.infolist()]

    namelist = names

    def getinfo(self, name: Name) -> MemberInfo:
        """The member stored under name ("/" or "\\" between levels); KeyError when absent."""
        stored = to_stored(name)
        index = c_size_t()
        with self._handle as reader:
            if b"\0" in stored:
                raise KeyError(name)
            code = lib.arkwell_reader_find(reader, stored, byref(index))
            if code == L.ERROR_NOT_FOUND:
                raise KeyError(name)
            check(code)
            return self._entry(reader, index.value)

    def __contains__(self, name: object) -> bool:
        if not isinstance(name, (str, bytes)):
            return False
        try:
            self.getinfo(name)
        except KeyError:
            return False
        return True

    def read(self, member: Member) -> bytes:
        """The member's original bytes, their length and CRC-32 checked (BadArchive if not)."""
        info = self._info(member)
        data, address = new_bytes(info.size)
        with self._handle as reader:
            check(lib.arkwell_reader_read(reader, info.index, address, info.size))
        return data

    def open(self, member: Member) -> io.BufferedReader:
        """The member as a seekable binary file: read, readinto, seek, tell.

        Read from the start to the end, its bytes are checked (BadArchive
        from the read that reaches the end when they fail); after a seek
        elsewhere they are not. The file keeps reading after the archive is
        closed, until it is closed itself."""
        info = self._info(member)
        return open_member(self._handle, info.index, info.size, info.name)

    def test(self) -> list[str]:
        """The names of the members whose bytes fail their check; [] when all are intact."""
        damaged = []
        with self._handle as reader:
            for index in range(self._count):
                code = lib.arkwell_reader_stream(reader, index, _DISCARD, None)
                if code == L.ERROR_FORMAT:
                    damaged.append(self._entry(reader, index).name)
                else:
                    check(code)
        return damaged

    def extract(
        self, member: Member, path: PathArg = ".", overwrite: bool = False, skip: bool = False
    ) -> str:
        """Extracts one member below the directory path (made if missing)
        with ArkwellUnpack's rules; returns the path of the member's file."""
        info = self._info(member)
        flags = _extract_flags(overwrite, skip)
        os.makedirs(path, exist_ok=True)
        with self._handle.alone() as reader:
            check(lib.arkwell_reader_extract(reader, info.index, os.fsencode(path), flags))
        return os.path.join(os.fsdecode(path), *info.name.split("/"))

    def extractall(
        self,
        path: PathArg = ".",
        overwrite: bool = False,
        skip: bool = False,
        only: Optional[Union[Name, Iterable[Name]]] = None,
        threads: int = 0,
    ) -> None:
        """Extracts every member, or those the /only patterns in only select,
        below the directory path (made if missing), with ArkwellUnpack's
        rules: nothing written outside it or through a link already there,
        each file under its name only once it is whole and checked, the names
        ArkwellUnpack refuses refused. overwrite replaces a file or link at a
        member's path (never a directory); skip leaves it and counts the
        member as done. Every member is tried, on threads workers (0: every
        core the process may use); then the first failure is raised, and
        KeyError for a pattern that selects nothing."""
        flags = _extract_flags(overwrite, skip)
        if threads < 0:
            raise ValueError(f"threads is 0 (every core) or more, not {threads}")
        os.makedirs(path, exist_ok=True)
        target = os.fsencode(path)
        if only is None:
            # No notice: a Python callback per member, on the library's
            # threads, costs more than the extraction of a small file. A
            # failing call leaves its first failure's message all the same.
            with self._handle.alone() as reader:
                check(lib.arkwell_reader_extract_all(
                    reader, target, flags, min(threads, 0xFFFFFFFF), L.NOTICE(), None))
            return
        patterns = [only] if isinstance(only, (str, bytes)) else list(only)
        indices, unused = select(patterns, [info.raw_name for info in self.infolist()])
        failed: Optional[Exception] = None
        with self._handle.alone() as reader:
            for index in indices:
                code = lib.arkwell_reader_extract(reader, index, target, flags)
                if code != L.OK and failed is None:
                    failed = failure(code)
        if failed is not None:
            raise failed
        if unused:
            raise KeyError(f"no member matches {', '.join(map(repr, unused))}")

    def _info(self, member: Member) -> MemberInfo:
        return member if isinstance(member, MemberInfo) else self.getinfo(member)

    @staticmethod
    def _entry(reader: c_void_p, index: int) -> MemberInfo:
        entry = L.Entry()
        check(lib.arkwell_reader_entry(reader, index, byref(entry)))
        raw = ctypes.string_at(entry.name, entry.name_length)
        return MemberInfo(
            name=from_stored(raw),
            raw_name=raw,
            size=entry.original_size,
            stored_size=entry.stored_size,
            crc32=entry.crc32,
            offset=entry.offset,
            compressed=bool(entry.flags & L.ENTRY_COMPRESSED),
            scrambled=bool(entry.flags & L.ENTRY_SCRAMBLED),
            index=index,
        )


def _extract_flags(overwrite: bool, skip: bool) -> int:
    if overwrite and skip:
        raise ValueError("overwrite or skip, not both")
    return (L.EXTRACT_OVERWRITE if overwrite else 0) | (L.EXTRACT_SKIP if skip else 0)


def open(source: Source) -> Archive:  # noqa: A001 - the module's name for it, as tarfile.open
    """Opens the archive at a path, or in bytes-like data: its header and directory checked."""
    return Archive(source)
