"""In the sanitized run, a memory error anywhere in the process fails it."""

import os

import pytest

from conftest import run_python

pytestmark = pytest.mark.skipif(not os.environ.get("RASTRUM_SANITIZED"), reason="only in the sanitized run")


def test_a_heap_overflow_is_reported():
    # ctypes' memmove goes through the sanitizer's interceptor; 4096 bytes come from malloc.
    result = run_python("""
        import ctypes
        buffer = ctypes.create_string_buffer(4096)
        ctypes.memmove(ctypes.addressof(buffer), b"x" * 8192, 8192)
    """)
    assert result.returncode != 0
    assert "AddressSanitizer: heap-buffer-overflow" in result.stderr


def test_a_leak_is_reported():
    result = run_python("""
        import ctypes
        libc = ctypes.CDLL(None)
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc(1 << 20)
        libc.malloc(1 << 20)
    """)
    assert result.returncode != 0 and "LeakSanitizer: detected memory leaks" in result.stderr
