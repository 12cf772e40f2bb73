"""A member read as a seekable file: Archive.open's file object."""

from __future__ import annotations

import ctypes
import io
import threading
from ctypes import byref, c_size_t, c_void_p
from typing import Any, Optional

from . import _library as L
from ._errors import check, failure
from ._handle import Handle

lib = L.lib


class MemberReader(io.RawIOBase):
    """The member's original bytes through the library's pull reading.

    Read from the start to the end in one pass, its bytes are checked
    against their length and CRC-32 (BadArchive from the read that reaches
    the end when they fail); after a seek they are not. Keeps its archive's
    reader open until it is closed. One thread at a time: the lock sees to
    it."""

    def __init__(self, handle: Handle, index: int, size: int, name: str) -> None:
        super().__init__()
        self._lock = threading.Lock()
        self._member: Optional[c_void_p] = None  # until it is open
        self._size = size
        self._position = 0
        self.name = name
        reader = handle.acquire()
        member = c_void_p()
        with handle.member_call():
            code = lib.arkwell_member_open(reader, index, byref(member))
        if code != L.OK:
            error = failure(code)
            handle.release()
            raise error
        self._handle = handle
        self._member = member

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer: Any) -> int:
        view = memoryview(buffer).cast("B")
        with self._lock:
            self._check_open()
            if self._position > self._size:
                return 0
            done = c_size_t()
            place = (ctypes.c_char * len(view)).from_buffer(view)
            with self._handle.member_call():
                code = lib.arkwell_member_read(self._member, place, len(view), byref(done))
            check(code)
            self._position += done.value
            return done.value

    def readall(self) -> bytes:
        # One buffer of what is left, then the call that ends the pass and checks it.
        left = bytearray(max(self._size - self._position, 0))
        view = memoryview(left)
        got = 0
        while True:
            done = self.readinto(view[got:]) if got < len(left) else self.readinto(bytearray(1))
            if done == 0:
                return bytes(view[:got])
            got += done

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        with self._lock:
            self._check_open()
            if whence == io.SEEK_SET:
                position = offset
            elif whence == io.SEEK_CUR:
                position = self._position + offset
            elif whence == io.SEEK_END:
                position = self._size + offset
            else:
                raise ValueError(f"whence is 0, 1 or 2, not {whence!r}")
            if position < 0:
                raise ValueError(f"negative seek position {position}")
            # Past the end reads give nothing, as for a file.
            with self._handle.member_call():
                code = lib.arkwell_member_seek(self._member, min(position, self._size))
            check(code)
            self._position = position
            return position

    def tell(self) -> int:
        with self._lock:
            self._check_open()
            return self._position

    def close(self) -> None:
        with self._lock:
            if self._member is not None:
                with self._handle.member_call():
                    lib.arkwell_member_close(self._member)
                self._member = None
                self._handle.release()
            super().close()

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on a closed member file")


def open_member(handle: Handle, index: int, size: int, name: str) -> io.BufferedReader:
    return io.BufferedReader(MemberReader(handle, index, size, name))
