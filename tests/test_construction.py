"""Construction: picture validation, timing counts, levels, and the frames
that are refused because they could not be held or written."""

import numpy as np
import pytest

import rastrum
import reference
from conftest import run_python


def geometry(e):
    return e.get_samples_per_line(), e.get_ntsc_total_lines()


def test_default_geometry_and_zeroed_framebuffer():
    e = rastrum.Encoder(np.zeros((240, 320, 3), np.uint8))
    assert geometry(e) == (910, 262)
    fb = e.get_framebuffer()
    assert fb.shape == (238420,) and not fb.any()


@pytest.mark.parametrize("rate, counts", [
    (14318000.0, (910, 64, 32, 64, 12, 40)),
    (10000000.0, (636, 45, 22, 45, 8, 28)),
    (13500000.0, (858, 60, 30, 60, 11, 38)),
    (14318180.0, (910, 64, 32, 64, 12, 40)),
    (27000000.0, (1716, 121, 60, 121, 23, 75)),
    (28636360.0, (1820, 128, 64, 128, 24, 80)),
])
def test_timing_counts(rate, counts):
    g = reference.geometry(0, 8, rate)
    assert (g["samples_per_line"], g["hsync"], g["equalizing"], g["serration"],
            g["breezeway"], g["back_porch"]) == counts
    # The frame shows each count: compare it with the model built from them.
    picture = np.full((1, 3, 3), 200, np.uint8)
    e = rastrum.Encoder(picture, 8, rate)
    e.encode()
    assert geometry(e) == (counts[0], 23)
    np.testing.assert_array_equal(e.get_framebuffer(), reference.frame(picture, 8, rate))


@pytest.mark.parametrize("dac_bits, levels", [
    (7, (0, 0, 0, 0)),
    (8, (40, 47, 20, 60)),
    (9, (80, 95, 40, 120)),
    (10, (200, 237, 100, 300)),
    (12, (920, 1092, 460, 1380)),
    (14, (3800, 4512, 1900, 5700)),
    (16, (15320, 18192, 7660, 22980)),
])
def test_levels(dac_bits, levels):
    blank, black, low, high = levels
    e = rastrum.Encoder(np.zeros((0, 0, 3), np.uint8), dac_bits)
    e.encode()
    lines = e.get_framebuffer().reshape(22, 910)
    assert lines[0, 100] == black and lines[0, 900] == blank
    assert list(lines[9, 76:80]) == [blank, low, blank, high]


def test_lowest_rate_with_a_line():
    # One sample a line: the burst alone would overrun every blanking line.
    assert reference.geometry(0, 8, 7868.0)["samples_per_line"] == 1
    with pytest.raises(ValueError, match="^Picture width 0 does not fit the line at 7868 Hz: no picture fits"):
        rastrum.Encoder(np.zeros((0, 0, 3), np.uint8), 8, 7868.0)


def test_rate_where_only_blanking_lines_fit():
    # At 640 kHz a blanking line fits its 41 samples, an active line does not.
    assert rastrum.Encoder(np.zeros((0, 1, 3), np.uint8), 8, 640000.0).get_samples_per_line() == 41
    with pytest.raises(ValueError, match="no picture fits at this rate"):
        rastrum.Encoder(np.zeros((1, 0, 3), np.uint8), 8, 640000.0)


@pytest.mark.parametrize("rate", [7867.0, 0.0, -14318000.0, float("nan"), float("-inf")])
def test_empty_framebuffer_is_a_memory_error(rate):
    with pytest.raises(MemoryError):
        rastrum.Encoder(np.zeros((2, 2, 3), np.uint8), 8, rate)


def test_height_zero():
    e = rastrum.Encoder(np.zeros((0, 5, 3), np.uint8))
    assert geometry(e) == (910, 22)
    assert not e.get_framebuffer().any()


SHAPE = "Expected HxWx3 uint8 image"
ITEM = "Expected uint8 image"
LAYOUT = "Expected contiguous HxWx3 image (RGB)"
BASE = np.arange(4 * 6 * 3, dtype=np.uint8).reshape(4, 6, 3)


@pytest.mark.parametrize("image, message", [
    (np.zeros((4, 6), np.uint8), SHAPE),
    (np.zeros((4, 6, 4), np.uint8), SHAPE),
    (np.zeros((4, 6, 3, 1), np.uint8), SHAPE),
    (np.zeros((4, 6, 4), np.float64), SHAPE),
    (np.zeros((4, 6, 3), np.float64), ITEM),
    (np.zeros((4, 6, 3), np.uint16), ITEM),
    (np.zeros((4, 6, 3), np.float64)[::-1], ITEM),
    (BASE[:, ::2], LAYOUT),
    (BASE[::-1], LAYOUT),
    (BASE[:, :, ::-1], LAYOUT),
    (np.asfortranarray(BASE), LAYOUT),
    (BASE[:2, :3], LAYOUT),
])
def test_refused_pictures(image, message):
    with pytest.raises(RuntimeError) as info:
        rastrum.Encoder(image)
    assert str(info.value) == message


def test_signed_readonly_and_one_row_view_accepted():
    signed = np.full((1, 2, 3), -1, np.int8)
    e = rastrum.Encoder(signed)
    e.encode()
    # -1 is taken as byte 255: white.
    assert list(e.get_framebuffer()[21 * 910 + 152:21 * 910 + 156]) == [140, 140, 140, 140]
    readonly = BASE.copy()
    readonly.flags.writeable = False
    assert geometry(rastrum.Encoder(readonly)) == (910, 26)
    # NumPy reports a one-row slice of a wider picture with compact strides.
    assert geometry(rastrum.Encoder(BASE[1:2, :3])) == (910, 23)


def test_picture_is_copied():
    picture = np.full((1, 2, 3), 255, np.uint8)
    e = rastrum.Encoder(picture)
    picture[:] = 0
    del picture
    e.encode()
    assert e.get_framebuffer()[21 * 910 + 152] == 140


def test_failed_buffer_request_propagates():
    class NoBuffer(np.ndarray):
        def __buffer__(self, flags):
            raise BufferError("no buffer here")

    image = np.zeros((1, 1, 3), np.uint8).view(NoBuffer)
    with pytest.raises(BufferError, match="no buffer here"):
        rastrum.Encoder(image)


# Frames the record could not hold or write are refused before anything is
# allocated or written.
@pytest.mark.parametrize("shape, dac_bits, rate, message", [
    ((2, 380, 3), 8, 14318000.0,
     "Picture width 380 does not fit the line at 14318000 Hz: the widest picture that fits is 379 pixels"),
    ((2, 731, 3), 8, 27000000.0,
     "Picture width 731 does not fit the line at 27000000 Hz: the widest picture that fits is 730 pixels"),
    ((1, 0, 3), 8, 500000.0,
     "Picture width 0 does not fit the line at 500000 Hz: no picture fits at this rate"),
    ((1, 1, 3), 17, 14318000.0,
     "dac_bits 17 is too high: DAC codes are 16-bit, so dac_bits must be at most 16"),
    ((1, 1, 3), 4294967295, 14318000.0,
     "dac_bits 4294967295 is too high: DAC codes are 16-bit, so dac_bits must be at most 16"),
    ((1, 1, 3), 8, float("inf"),
     "dac_frequency_hz inf is too high: a line would hold 2^32 samples or more"),
    ((1, 1, 3), 8, 1e14,
     "dac_frequency_hz 100000000000000 is too high: a line would hold 2^32 samples or more"),
    ((0, 2 ** 32, 3), 8, 14318000.0,
     "Picture width 4294967296 is too large: at most 4294967295 pixels"),
    ((2 ** 32 - 22, 0, 3), 8, 14318000.0,
     "Picture height 4294967274 is too large: at most 4294967273 rows"),
    ((4719723, 0, 3), 8, 14318000.0,
     "Frame of 4719745 lines of 910 samples is too large: a frame holds at most 4294967295 samples"),
])
def test_refused_frames(shape, dac_bits, rate, message):
    image = np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), shape, (3 * shape[1], 3, 1))
    with pytest.raises(ValueError) as info:
        rastrum.Encoder(image, dac_bits, rate)
    assert str(info.value) == message


def test_largest_accepted_frame():
    # 4719744 lines of 910 samples is the largest frame under 2^32 samples.
    image = np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (4719722, 0, 3), (0, 3, 1))
    assert geometry(rastrum.Encoder(image)) == (910, 4719744)


@pytest.mark.parametrize("width, rate, blank_after", [(379, 14318000.0, 0), (730, 27000000.0, 1)])
def test_widest_picture_fits(width, rate, blank_after):
    e = rastrum.Encoder(np.full((1, width, 3), 255, np.uint8), 8, rate)
    e.encode()
    line = e.get_framebuffer().reshape(-1, e.get_samples_per_line())[21]
    white = line[len(line) - blank_after - 2 * width:len(line) - blank_after]
    assert (white == 140).all() and (line[len(line) - blank_after:] == 40).all()
    assert line[len(line) - blank_after - 2 * width - 1] == 40


def test_refusals_do_not_crash():
    # Everything refused here would otherwise write past the framebuffer or
    # size it from a wrapped count.
    result = run_python("""
        import numpy as np, rastrum
        strided = lambda shape: np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), shape, (3 * shape[1], 3, 1))
        cases = [(np.zeros((3, 5000, 3), np.uint8), 14318000.0), (np.zeros((3, 1, 3), np.uint8), 100000.0),
                 (np.zeros((3, 1, 3), np.uint8), 1e300), (strided((4719723, 0, 3)), 14318000.0),
                 (strided((2 ** 32 - 10, 0, 3)), 14318000.0), (strided((0, 2 ** 32 + 5, 3)), 14318000.0)]
        for image, rate in cases:
            try:
                rastrum.Encoder(image, 8, rate).encode()
                print("accepted")
            except ValueError:
                print("refused")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["refused"] * 6
