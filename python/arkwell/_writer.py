"""Writing an archive: arkwell.create and the Writer it gives."""

from __future__ import annotations

import ctypes
import os
import threading
import weakref
from ctypes import byref, c_void_p
from typing import BinaryIO, Callable, Optional, Union

from . import _library as L
from ._errors import UnsafeName, check, failure
from ._names import Name, from_stored, to_stored

lib = L.lib

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Writer:
    """An archive being written, members in the order they are added.

    Finished by close() or by leaving a with block normally; given up by
    abort() or by leaving the block with an exception, which keeps the
    placeholder header no reader takes for a finished archive. A writer
    collected unfinished is given up too. One thread at a time uses the
    library's writer: calls from several threads wait for each other."""

    def __init__(
        self,
        path: Path,
        generation: int = 3,
        compress: bool = True,
        scramble: bool = True,
        threads: int = 0,
    ) -> None:
        if generation not in (2, 3):
            raise ValueError(f"generation is 2 or 3, not {generation!r}")
        if threads < 0:
            raise ValueError(f"threads is 0 (every core) or more, not {threads}")
        options = (L.COMPRESS if compress else 0) | (L.SCRAMBLE if scramble else 0)
        self.filename = os.fsdecode(os.fspath(path))
        self.generation = generation
        self._lock = threading.Lock()
        writer = c_void_p()
        check(lib.arkwell_writer_create(os.fsencode(path), generation, options, byref(writer)))
        self._writer: Optional[c_void_p] = writer
        self._names: set[bytes] = set()
        self._abandon = weakref.finalize(self, lib.arkwell_writer_abort, writer)
        code = lib.arkwell_writer_set_threads(writer, min(threads, 0xFFFFFFFF))
        if code != L.OK:
            error = failure(code)
            self.abort()
            raise error

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, kind: object, value: object, traceback: object) -> None:
        if kind is None:
            self.close()
        else:
            self.abort()

    def __repr__(self) -> str:
        state = "open" if self._writer is not None else "closed"
        return f"<arkwell.Writer {self.filename!r}, generation {self.generation}, {state}>"

    @property
    def closed(self) -> bool:
        return self._writer is None

    def writestr(self, name: Name, data: Union[bytes, bytearray, memoryview, str]) -> None:
        """Adds data (a str is stored as UTF-8) as the member name."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        elif not isinstance(data, bytes):
            data = bytes(data)
        content = data
        self._add(name, lambda writer, stored: lib.arkwell_writer_add(
            writer, stored, content, len(content)))

    def write(self, filename: Path, arcname: Optional[Name] = None) -> None:
        """Adds the regular file at filename as the member arcname.

        Without arcname the member is named after filename, less any drive
        and leading separators, as zipfile names it."""
        if arcname is None:
            arcname = _name_of_path(os.fsdecode(os.fspath(filename)))
        path = os.fsencode(filename)
        self._add(arcname, lambda writer, stored: lib.arkwell_writer_add_file(writer, stored, path))

    def write_stream(self, name: Name, fileobj: BinaryIO, size: int) -> None:
        """Adds exactly size bytes read from the binary file object fileobj
        (its readinto, else its read) as the member name. An exception
        fileobj raises comes out as it was raised; a file that ends short
        gives an OSError. Either way nothing is added."""
        if size < 0:
            raise ValueError(f"a member's size is not negative: {size}")
        failed: list[BaseException] = []
        readinto = getattr(fileobj, "readinto", None)

        def produce(context: Optional[int], buffer: int, capacity: int) -> int:
            try:
                if readinto is not None:
                    done = readinto(memoryview((ctypes.c_char * capacity).from_address(buffer)).cast("B"))
                else:
                    data = fileobj.read(capacity)
                    done = None if data is None else len(data)
                    if done is not None and done > capacity:
                        raise ValueError(f"read({capacity}) gave {done} bytes")
                if done is None:
                    raise BlockingIOError("the file object has no bytes ready")
                if readinto is None:
                    ctypes.memmove(buffer, data, done)
                return done
            except BaseException as error:  # handed to the caller once the library returns
                failed.append(error)
                return -1

        source = L.SOURCE(produce)
        # Sizes past the 32-bit field stay past the format's limit, which the library refuses.
        stored_size = min(size, 0xFFFFFFFF)

        def add(writer: c_void_p, stored: bytes) -> int:
            code = lib.arkwell_writer_add_stream(writer, stored, stored_size, source, None)
            if failed:
                raise failed[0]
            return code

        self._add(name, add)

    def add_tree(self, directory: Path) -> list[tuple[str, str]]:
        """Adds every file below directory, named relative to it, as the
        archivers walk a tree: the same tree gives the same bytes as Arkwell2
        or Arkwell3 with the writer's options. Returns the name and the
        reason of each file left out because it could not be opened (or its
        name holds a backslash), and of each directory left out with all
        below it because it could not be listed, in walk order; OSError when
        directory cannot be reached."""
        left_out: list[tuple[str, str]] = []

        def notice(context: Optional[int], name: bytes, result: int) -> None:
            if result == L.OK:
                self._names.add(name)
            else:
                left_out.append((from_stored(name), L.last_error()))

        callback = L.NOTICE(notice)
        with self._lock:
            if self._writer is None:
                raise ValueError("the writer is closed")
            code = lib.arkwell_writer_add_tree(self._writer, os.fsencode(directory), callback, None)
            if code != L.OK:
                raise failure(code)
        return left_out

    def close(self) -> None:
        """Writes the directory and the final header; the writer is spent whatever the outcome."""
        with self._lock:
            if self._writer is None:
                return
            writer, self._writer = self._writer, None
            self._abandon.detach()
            check(lib.arkwell_writer_finish(writer))

    def abort(self) -> None:
        """Gives the archive up: the file stays, with its placeholder header."""
        with self._lock:
            if self._writer is None:
                return
            self._writer = None
            self._abandon()

    def _add(self, name: Name, add: Callable[[c_void_p, bytes], int]) -> None:
        stored = to_stored(name)
        with self._lock:
            if self._writer is None:
                raise ValueError("the writer is closed")
            self._refuse(name, stored)
            code = add(self._writer, stored)
            if code != L.OK:
                raise failure(code)
            self._names.add(stored)

    def _refuse(self, name: Name, stored: bytes) -> None:
        """Raises UnsafeName for a name the library would refuse."""
        if b"\0" in stored:
            raise UnsafeName(L.ERROR_ARGUMENT, f"{name!r}: a name holds no NUL byte")
        if lib.arkwell_name_check(stored) != L.OK:
            raise UnsafeName(L.ERROR_ARGUMENT, L.last_error())
        if stored in self._names:
            raise UnsafeName(L.ERROR_ARGUMENT, f"{name!r} was added before")


def _name_of_path(path: str) -> str:
    name = os.path.normpath(os.path.splitdrive(path)[1])
    return name.lstrip(os.sep + (os.altsep or ""))


def create(
    path: Path,
    generation: int = 3,
    compress: bool = True,
    scramble: bool = True,
    threads: int = 0,
) -> Writer:
    """Creates the archive at path (truncating a file there) for generation 2
    or 3; threads read and compress the members (0: every core the process
    may use), and the archive's bytes never depend on their number."""
    return Writer(path, generation, compress, scramble, threads)
