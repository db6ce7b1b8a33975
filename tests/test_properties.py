"""Property tests: whatever arrays and numbers come in, the result is a frame
that matches the model in reference.py or one of the documented exceptions
with its documented message, and nothing leaks."""

import gc
import math
import os
import re
import sys
import tracemalloc
import weakref

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st
from hypothesis.extra import numpy as hnp

import rastrum
import reference

UINT32_MAX = 2 ** 32 - 1


class Refused(Exception):
    """The exception the rules say a call raises, and a pattern for its message."""

    def __init__(self, kind, pattern):
        super().__init__(kind, pattern)
        self.kind, self.pattern = kind, pattern


NOT_MATCHED = "^__init__\\(\\): incompatible constructor arguments"


def has_number_protocol(value, *methods):
    return any(hasattr(type(value), method) for method in methods)


def converted_dac_bits(value):
    if isinstance(value, float):
        raise Refused(TypeError, NOT_MATCHED)
    if not isinstance(value, int):
        if not has_number_protocol(value, "__index__", "__int__", "__float__"):
            raise Refused(TypeError, NOT_MATCHED)
        try:
            value = int(value)
        except (TypeError, ValueError, OverflowError):
            raise Refused(TypeError, "^__init__\\(\\): incompatible constructor arguments") from None
    if not 0 <= value <= UINT32_MAX:
        raise Refused(TypeError, "^__init__\\(\\): incompatible constructor arguments")
    return value


def converted_rate(value):
    if not has_number_protocol(value, "__float__", "__index__"):
        raise Refused(TypeError, NOT_MATCHED)
    try:
        return float(value)
    except (TypeError, ValueError, OverflowError):
        raise Refused(TypeError, "^__init__\\(\\): incompatible constructor arguments") from None


def line_fits(end, steps):
    """Walks a line's steps as the segment rules say: ("len", n) or ("to", p)."""
    pos = 0
    for kind, value in steps:
        pos = pos + value if kind == "len" else max(pos, value)
    return pos <= end


def expected_outcome(image, dac_bits, rate):
    """The frame, or the Refused exception, that the rules give."""
    if not isinstance(image, np.ndarray):
        raise Refused(TypeError, "^__init__\\(\\): incompatible constructor arguments")
    dac_bits, rate = converted_dac_bits(dac_bits), converted_rate(rate)
    try:
        view = memoryview(image)
    except Exception as error:
        raise Refused(type(error), "^" + re.escape(str(error)) + "$") from None
    if view.ndim != 3 or view.shape[2] != 3:
        raise Refused(RuntimeError, "^Expected HxWx3 uint8 image$")
    if view.itemsize != 1:
        raise Refused(RuntimeError, "^Expected uint8 image$")
    height, width = view.shape[:2]
    if view.strides != (3 * width, 3, 1):
        raise Refused(RuntimeError, r"^Expected contiguous HxWx3 image \(RGB\)$")
    line_samples = math.fma(rate, reference.LINE, 0.5)
    if not line_samples >= 1:
        raise Refused(MemoryError, "")
    if dac_bits > 16:
        raise Refused(ValueError, f"^dac_bits {dac_bits} is too high")
    if line_samples >= 2 ** 32:
        raise Refused(ValueError, "^dac_frequency_hz .* is too high")
    g = reference.geometry(height, dac_bits, rate)
    n, mid = g["samples_per_line"], g["samples_per_line"] // 2
    if n * (height + 22) > UINT32_MAX:
        raise Refused(ValueError, "^Frame of .* is too large")
    lines = [
        [("len", g["equalizing"]), ("to", mid), ("len", g["equalizing"]), ("to", n)],
        [("to", mid - g["serration"]), ("len", g["serration"]), ("to", n - g["serration"]), ("to", n)],
        [("len", g["hsync"]), ("len", g["breezeway"]), ("len", 36), ("to", n)],
    ]
    if height:
        lines.append([("len", g["hsync"]), ("len", g["breezeway"]), ("len", 36),
                      ("len", g["back_porch"]), ("len", 2 * width), ("to", n)])
    if not all(line_fits(n, steps) for steps in lines):
        raise Refused(ValueError, f"^Picture width {width} does not fit the line at .* Hz: ")
    pixels = np.frombuffer(view.tobytes(), np.uint8).reshape(height, width, 3)
    return reference.frame(pixels, dac_bits, rate)


def check(image, dac_bits, rate):
    try:
        expected = expected_outcome(image, dac_bits, rate)
    except Refused as refusal:
        with pytest.raises(refusal.kind) as info:
            rastrum.Encoder(image, dac_bits, rate)
        assert type(info.value) is refusal.kind
        assert re.search(refusal.pattern, str(info.value)), str(info.value)
        return
    e = rastrum.Encoder(image, dac_bits, rate)
    e.encode()
    np.testing.assert_array_equal(e.get_framebuffer(), expected)


def views(draw, array):
    """The array itself or a view of it: Fortran order, every second element,
    reversed or one row cut out along some axis, read-only."""
    kind = draw(st.sampled_from(["same", "fortran", "step", "reverse", "row", "readonly"]))
    if array.ndim == 0 or kind == "same":
        return array
    axis = draw(st.integers(0, array.ndim - 1))
    index = [slice(None)] * array.ndim
    if kind == "fortran":
        return np.asfortranarray(array)
    if kind == "readonly":
        array = array.copy()
        array.flags.writeable = False
        return array
    index[axis] = {"step": slice(None, None, 2), "reverse": slice(None, None, -1),
                   "row": slice(0, 1)}[kind]
    return array[tuple(index)]


DTYPES = st.one_of(hnp.scalar_dtypes(), hnp.byte_string_dtypes(max_len=2),
                   hnp.unicode_string_dtypes(max_len=1))
SHAPES = st.one_of(
    hnp.array_shapes(min_dims=0, max_dims=4, min_side=0, max_side=4),
    st.tuples(st.integers(0, 5), st.integers(0, 6), st.just(3)),
)
RATES = st.one_of(
    st.sampled_from([0.0, -0.0, -1.0, 5e-324, 1e-300, 7867.0, 7868.0, 640000.0, 1e14, 1e300,
                     float("inf"), float("-inf"), float("nan"), 14318000.0, 14318000]),
    st.floats(600e3, 30e6),
    st.integers(600_000, 30_000_000),
    st.builds(np.float32, st.floats(1e6, 3e7, width=32)),
    st.sampled_from(["14318000", None, b"1", 10 ** 400]),
)
DAC_BITS = st.one_of(
    st.integers(0, 20), st.integers(-2 ** 33, 2 ** 33), st.sampled_from([True, False, UINT32_MAX]),
    st.builds(np.int64, st.integers(0, 20)), st.builds(np.float32, st.floats(0, 20, width=32)),
    st.floats(), st.sampled_from(["8", None, np.float32("nan")]),
)


@settings(suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(data=st.data(), dtype=DTYPES, shape=SHAPES, dac_bits=DAC_BITS, rate=RATES)
def test_any_array_and_parameters(data, dtype, shape, dac_bits, rate):
    array = data.draw(hnp.arrays(dtype, shape))
    check(views(data.draw, array), dac_bits, rate)


@settings(suppress_health_check=[HealthCheck.too_slow], deadline=None)
@given(image=hnp.arrays(np.uint8, st.tuples(st.integers(0, 4), st.integers(0, 12), st.just(3))),
       dac_bits=st.integers(0, 16), rate=st.one_of(st.floats(2e6, 30e6), st.sampled_from([14318000.0])))
def test_valid_pictures_give_the_model_frame(image, dac_bits, rate):
    check(image, dac_bits, rate)


@pytest.mark.parametrize("image", [None, [[[0, 0, 0]]], b"\0\0\0", memoryview(b"\0\0\0"), 3])
def test_objects_that_are_not_arrays(image):
    check(image, 8, 14318000.0)


METHODS = ["encode", "get_framebuffer", "get_samples_per_line", "get_ntsc_total_lines", "save", "collect"]


@settings(deadline=None, max_examples=60)
@given(calls=st.lists(st.sampled_from(METHODS), max_size=12),
       image=hnp.arrays(np.uint8, st.tuples(st.integers(0, 3), st.integers(0, 6), st.just(3))))
def test_methods_in_any_order_leak_nothing(tmp_path_factory, calls, image):
    path = str(tmp_path_factory.mktemp("save") / "f.h")
    image_refs = sys.getrefcount(image)
    e = rastrum.Encoder(image)
    expected = reference.frame(image)
    encoded = False
    for call in calls:
        if call == "encode":
            e.encode()
            encoded = True
        elif call == "get_framebuffer":
            fb = e.get_framebuffer()
            np.testing.assert_array_equal(fb, expected if encoded else np.zeros_like(expected))
            # Nothing but this name holds the array: it is freed with it.
            freed = weakref.ref(fb)
            del fb
            assert freed() is None
        elif call == "save":
            e.save_as_c_header(path)
        elif call == "collect":
            gc.collect()
        else:
            assert type(getattr(e, call)()) is int
    del e
    gc.collect()
    assert sys.getrefcount(image) == image_refs


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_construction_loop_stays_flat():
    image = np.random.default_rng(3).integers(0, 256, (240, 320, 3), dtype=np.uint8)

    def cycle():
        e = rastrum.Encoder(image)
        e.encode()
        e.get_framebuffer()

    for _ in range(50):
        cycle()
    gc.collect()
    tracemalloc.start()
    before_traced = tracemalloc.get_traced_memory()[0]
    before_resident = resident_bytes()
    for _ in range(1000):
        cycle()
    gc.collect()
    traced = tracemalloc.get_traced_memory()[0] - before_traced
    tracemalloc.stop()
    # Each cycle makes about 700 KB; a leak of any of it would show at once.
    assert traced < 64 * 1024
    # AddressSanitizer keeps freed memory in quarantine; there LeakSanitizer checks instead.
    if not os.environ.get("RASTRUM_SANITIZED"):
        assert resident_bytes() - before_resident < 8 * 2 ** 20


def test_failed_constructions_leak_nothing():
    images = [np.zeros((2, 400, 3), np.uint8), np.zeros((2, 2, 3), np.float64), np.zeros((2, 2, 3), np.uint8)]
    rates = [14318000.0, 14318000.0, float("nan")]
    refs = [sys.getrefcount(image) for image in images]
    for _ in range(200):
        for image, rate in zip(images, rates):
            with pytest.raises((ValueError, RuntimeError, MemoryError)):
                rastrum.Encoder(image, 8, rate)
    del image
    gc.collect()
    assert [sys.getrefcount(image) for image in images] == refs
