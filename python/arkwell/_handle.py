"""A library handle shared by threads and open member files.

The library may be called on a reader from several threads at once, and a
member file keeps using its reader after the call that opened it. So the C
reader is freed only once the archive is closed and the last call and the
last member file using it are done: never under a call in flight.
"""

from __future__ import annotations

import threading
import weakref
from ctypes import c_void_p
from typing import Any, Callable


class Handle:
    __slots__ = ("pointer", "_lock", "_uses", "_closing", "_free", "__weakref__")

    def __init__(self, pointer: c_void_p, free: Callable[[c_void_p], Any]) -> None:
        self.pointer = pointer
        self._lock = threading.Lock()
        self._uses = 0
        self._closing = ""  # why new uses are refused; empty while open
        # Also frees a handle nobody closed, once it is collected.
        self._free = weakref.finalize(self, free, pointer)

    @property
    def closed(self) -> bool:
        return bool(self._closing)

    def acquire(self) -> c_void_p:
        """Counts one more use; raises ValueError once the handle is closed."""
        with self._lock:
            if self._closing:
                raise ValueError(self._closing)
            self._uses += 1
        return self.pointer

    def release(self) -> None:
        with self._lock:
            self._uses -= 1
            last = self._uses == 0 and bool(self._closing)
        if last:
            self._free()

    def __enter__(self) -> c_void_p:
        return self.acquire()

    def __exit__(self, *exception: object) -> None:
        self.release()

    def close(self, why: str) -> None:
        """Refuses new uses with ValueError(why); frees once the last one ends."""
        with self._lock:
            if self._closing:
                return
            self._closing = why
            last = self._uses == 0
        if last:
            self._free()
