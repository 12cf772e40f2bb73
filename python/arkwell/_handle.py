"""A library reader shared by threads and open member files.

The library may be called on a reader from several threads at once
(entries, look-ups, reads, member handles, extraction). Reading calls share
the reader here; an extraction, which already runs on every core, has it to
itself while it runs. A member file keeps using its reader after the call
that opened it, so the C reader is freed only once the archive is closed and
the last call and the last member file using it are done: never under a call
in flight.
"""

from __future__ import annotations

import threading
import weakref
from ctypes import c_void_p
from contextlib import contextmanager
from typing import Any, Callable, Iterator


class Handle:
    __slots__ = ("pointer", "_state", "_uses", "_calls", "_alone", "_closing", "_free",
                 "__weakref__")

    def __init__(self, pointer: c_void_p, free: Callable[[c_void_p], Any]) -> None:
        self.pointer = pointer
        self._state = threading.Condition(threading.Lock())
        self._uses = 0  # calls in flight and open member files
        self._calls = 0  # reading calls in flight
        self._alone = False  # an extraction in flight
        self._closing = ""  # why new uses are refused; empty while open
        # Also frees a handle nobody closed, once it is collected.
        self._free = weakref.finalize(self, free, pointer)

    @property
    def closed(self) -> bool:
        return bool(self._closing)

    def acquire(self) -> c_void_p:
        """Counts one more use (an open member file); ValueError once closed."""
        with self._state:
            self._refuse_if_closed()
            self._uses += 1
        return self.pointer

    def release(self) -> None:
        with self._state:
            self._uses -= 1
            last = self._uses == 0 and bool(self._closing)
        if last:
            self._free()

    def __enter__(self) -> c_void_p:
        """One reading call, beside any others."""
        with self._state:
            self._refuse_if_closed()
            self._uses += 1
            self._share()
        return self.pointer

    def __exit__(self, *exception: object) -> None:
        self._unshare()
        self.release()

    @contextmanager
    def member_call(self) -> Iterator[None]:
        """One call on a member handle: a reading call that goes on after the
        archive is closed, since the member file holds a use."""
        with self._state:
            self._share()
        try:
            yield
        finally:
            self._unshare()

    @contextmanager
    def alone(self) -> Iterator[c_void_p]:
        """One call that has the reader to itself: an extraction."""
        with self._state:
            self._refuse_if_closed()
            self._uses += 1
            while self._alone or self._calls:
                self._state.wait()
            self._alone = True
        try:
            yield self.pointer
        finally:
            with self._state:
                self._alone = False
                self._state.notify_all()
            self.release()

    def close(self, why: str) -> None:
        """Refuses new uses with ValueError(why); frees once the last one ends."""
        with self._state:
            if self._closing:
                return
            self._closing = why
            last = self._uses == 0
        if last:
            self._free()

    def _refuse_if_closed(self) -> None:
        if self._closing:
            raise ValueError(self._closing)

    def _share(self) -> None:
        # with self._state held
        while self._alone:
            self._state.wait()
        self._calls += 1

    def _unshare(self) -> None:
        with self._state:
            self._calls -= 1
            if self._calls == 0:
                self._state.notify_all()
