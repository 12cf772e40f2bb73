"""libarkwell.so.1, loaded once, and the C API's functions bound to it.

The library named by the environment variable ARKWELL_LIBRARY (a path, for a
build tree) is loaded, else the system loader finds libarkwell.so.1. Every
function the module calls is bound in _FUNCTIONS, so a library that lacks one
fails the import with the name of what is missing instead of failing later.

ctypes releases the interpreter lock during each call, so the library's own
thread rules hold: several threads may read one reader, a writer is used by
one thread at a time.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import POINTER, c_char_p, c_int, c_size_t, c_uint, c_uint32, c_void_p
from typing import Any


class Entry(ctypes.Structure):
    """arkwell_entry: one member's directory record."""

    _fields_ = [
        ("name", c_void_p),
        ("name_length", c_size_t),
        ("original_size", c_uint32),
        ("stored_size", c_uint32),
        ("crc32", c_uint32),
        ("offset", c_uint32),
        ("flags", c_uint),
    ]


# The callback types; the C side never keeps one past the call it was given to.
# A notice may come on another thread, one at a time: ctypes takes the
# interpreter lock for it.
SINK = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t)
SOURCE = ctypes.CFUNCTYPE(ctypes.c_longlong, c_void_p, c_void_p, c_size_t)
NOTICE = ctypes.CFUNCTYPE(None, c_void_p, c_char_p, c_int)

# Result codes of the C header.
OK = 0
ERROR_IO = -1
ERROR_FORMAT = -2
ERROR_RANGE = -3
ERROR_MEMORY = -4
ERROR_ARGUMENT = -5
ERROR_COMPRESSION = -6
ERROR_NOT_FOUND = -7
ERROR_STOPPED = -8
ERROR_SOURCE = -9
ERROR_EXISTS = -10

ENTRY_SCRAMBLED = 1
ENTRY_COMPRESSED = 2
COMPRESS = 1
SCRAMBLE = 2
EXTRACT_OVERWRITE = 1
EXTRACT_SKIP = 2

_reader_p = c_void_p
_writer_p = c_void_p
_member_p = c_void_p

# name: (result type, argument types)
_FUNCTIONS: dict[str, tuple[Any, list[Any]]] = {
    "arkwell_version": (c_char_p, []),
    "arkwell_last_error": (c_char_p, []),
    "arkwell_last_system_error": (c_int, []),
    "arkwell_name_check": (c_int, [c_char_p]),
    "arkwell_reader_open": (c_int, [c_char_p, POINTER(_reader_p)]),
    "arkwell_reader_open_memory": (c_int, [c_void_p, c_size_t, POINTER(_reader_p)]),
    "arkwell_reader_generation": (c_int, [_reader_p]),
    "arkwell_reader_count": (c_size_t, [_reader_p]),
    "arkwell_reader_entry": (c_int, [_reader_p, c_size_t, POINTER(Entry)]),
    "arkwell_reader_find": (c_int, [_reader_p, c_char_p, POINTER(c_size_t)]),
    "arkwell_reader_read": (c_int, [_reader_p, c_size_t, c_void_p, c_size_t]),
    "arkwell_reader_stream": (c_int, [_reader_p, c_size_t, SINK, c_void_p]),
    "arkwell_reader_extract": (c_int, [_reader_p, c_size_t, c_char_p, c_uint]),
    "arkwell_reader_extract_all": (c_int, [_reader_p, c_char_p, c_uint, c_uint, NOTICE, c_void_p]),
    "arkwell_reader_close": (None, [_reader_p]),
    "arkwell_member_open": (c_int, [_reader_p, c_size_t, POINTER(_member_p)]),
    "arkwell_member_read": (c_int, [_member_p, c_void_p, c_size_t, POINTER(c_size_t)]),
    "arkwell_member_seek": (c_int, [_member_p, ctypes.c_uint64]),
    "arkwell_member_close": (None, [_member_p]),
    "arkwell_writer_create": (c_int, [c_char_p, c_int, c_uint, POINTER(_writer_p)]),
    "arkwell_writer_add": (c_int, [_writer_p, c_char_p, c_void_p, c_size_t]),
    "arkwell_writer_add_file": (c_int, [_writer_p, c_char_p, c_char_p]),
    "arkwell_writer_set_threads": (c_int, [_writer_p, c_uint]),
    "arkwell_writer_add_stream": (c_int, [_writer_p, c_char_p, c_uint32, SOURCE, c_void_p]),
    "arkwell_writer_add_tree": (c_int, [_writer_p, c_char_p, NOTICE, c_void_p]),
    "arkwell_writer_finish": (c_int, [_writer_p]),
    "arkwell_writer_abort": (None, [_writer_p]),
}


def _load() -> ctypes.CDLL:
    path = os.environ.get("ARKWELL_LIBRARY")
    library = ctypes.CDLL(path if path else "libarkwell.so.1")
    missing = [name for name in _FUNCTIONS if not hasattr(library, name)]
    if missing:
        raise ImportError(
            f"{library._name} lacks {', '.join(missing)}: arkwell needs libarkwell 1.2 or later"
        )
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


lib = _load()
VERSION: str = lib.arkwell_version().decode("ascii")


def last_error() -> str:
    """The calling thread's last failure, in the library's words."""
    return lib.arkwell_last_error().decode("utf-8", "replace")
