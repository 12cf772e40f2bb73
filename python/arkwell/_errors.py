"""The exceptions the module raises for the library's result codes."""

from __future__ import annotations

import errno
from typing import Optional

from . import _library as L


class Error(Exception):
    """A failure the library reported: code is its ARKWELL_ERROR_ value."""

    code: int

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code


class BadArchive(Error):
    """The archive or a member breaks a rule of the format (ARKWELL_ERROR_FORMAT)."""


class UnsafeName(Error, ValueError):
    """A member name the writer refuses: it would not extract on every host."""


def failure(code: int, message: Optional[str] = None, number: Optional[int] = None) -> Exception:
    """The exception for code, with the library's message and system code.

    Without them, the calling thread's last ones: called right after the
    failing call, on its thread, before any other call to the library can
    replace them."""
    if message is None:
        message = L.last_error()
        number = L.lib.arkwell_last_system_error()
    if code == L.ERROR_FORMAT:
        return BadArchive(code, message)
    if code in (L.ERROR_IO, L.ERROR_SOURCE, L.ERROR_EXISTS):
        number = number or (errno.EEXIST if code == L.ERROR_EXISTS else 0)
        error = OSError(number, message) if number else OSError(message)
        error.code = code  # type: ignore[attr-defined]
        return error
    return Error(code, message)


def check(code: int) -> None:
    if code != L.OK:
        raise failure(code)
