"""Bytes a reader reads in place, held still for as long as it lives; bytes
objects the library fills.

The library reads an archive in memory where it lies, so the bytes must not
move or change while the reader is open. A read-only buffer (bytes, a
read-only memoryview, an mmap opened with ACCESS_READ) is held through the
buffer protocol, which also keeps its owner from resizing or closing it; a
writable one could change under the reader, so its bytes are copied first.
"""

from __future__ import annotations

import ctypes
from ctypes import c_char_p, c_int, c_ssize_t, c_void_p

class _PyBuffer(ctypes.Structure):
    # Py_buffer of the C API.
    _fields_ = [
        ("buf", c_void_p),
        ("obj", c_void_p),
        ("len", c_ssize_t),
        ("itemsize", c_ssize_t),
        ("readonly", c_int),
        ("ndim", c_int),
        ("format", c_char_p),
        ("shape", c_void_p),
        ("strides", c_void_p),
        ("suboffsets", c_void_p),
        ("internal", c_void_p),
    ]


_PyBUF_SIMPLE = 0
_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer), c_int]
_get_buffer.restype = c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
_release_buffer.restype = None


class PinnedBytes:
    """data's bytes, held in place until release()."""

    def __init__(self, data: object) -> None:
        view = _PyBuffer()
        try:
            _get_buffer(data, ctypes.byref(view), _PyBUF_SIMPLE)
        except TypeError:
            raise TypeError(
                f"an archive is a path or bytes-like data, not {type(data).__name__}"
            ) from None
        except BufferError:
            # Not one contiguous run: copied into one.
            data = memoryview(data).tobytes()  # type: ignore[arg-type]
            _get_buffer(data, ctypes.byref(view), _PyBUF_SIMPLE)
        if not view.readonly:
            _release_buffer(ctypes.byref(view))
            data = bytes(data)  # type: ignore[call-overload]
            _get_buffer(data, ctypes.byref(view), _PyBUF_SIMPLE)
        self._view = view
        self._held = True

    @property
    def address(self) -> int:
        return self._view.buf or 0

    @property
    def size(self) -> int:
        return self._view.len

    def release(self) -> None:
        if self._held:
            self._held = False
            _release_buffer(ctypes.byref(self._view))


_bytes_of_size = ctypes.pythonapi.PyBytes_FromStringAndSize
_bytes_of_size.argtypes = [c_void_p, c_ssize_t]
_bytes_of_size.restype = ctypes.py_object
# Where a bytes object's first byte lies, past its header (CPython's layout:
# the header, then the bytes and their terminating NUL).
_BYTES_HEADER = bytes.__basicsize__ - 1


def new_bytes(size: int) -> tuple[bytes, int]:
    """A new bytes object of size bytes, not yet filled, and its first byte's
    address, so that the library writes a member's bytes straight into what
    read() returns. Nothing else holds it until it is filled."""
    if size == 0:
        return b"", 0
    data = _bytes_of_size(None, size)
    return data, id(data) + _BYTES_HEADER
