"""The frame: line contents, the pixel arithmetic, and agreement with the
independent model in reference.py."""

import numpy as np
import pytest

import rastrum
import reference

BURST = [40, 20, 40, 60] * 9


def lines_of(picture, dac_bits=8, rate=14318000.0):
    e = rastrum.Encoder(np.asarray(picture, np.uint8), dac_bits, rate)
    e.encode()
    return e.get_framebuffer().reshape(e.get_ntsc_total_lines(), e.get_samples_per_line())


def runs(*pieces):
    out = []
    for count, value in pieces:
        out.extend([value] * count)
    return out


def test_vertical_interval_at_defaults():
    lines = lines_of(np.zeros((0, 0, 3)))
    equalizing = runs((32, 0), (423, 47), (32, 0), (423, 40))
    vertical_sync = runs((391, 0), (64, 40), (391, 0), (64, 40))
    blanking = runs((64, 0), (12, 40)) + BURST + runs((798, 40),)
    for i in (0, 1, 2, 6, 7, 8):
        assert list(lines[i]) == equalizing
    for i in (3, 4, 5):
        assert list(lines[i]) == vertical_sync
    # Height 0: the 13 lines 9 to 21 are all blanking lines.
    assert len(lines) == 22
    for i in range(9, 22):
        assert list(lines[i]) == blanking


def test_two_red_pixels():
    lines = lines_of([[[255, 0, 0], [255, 0, 0]]])
    assert len(lines) == 23
    assert list(lines[21]) == runs((64, 0), (12, 40)) + BURST + runs((40, 40),) + [132, 61, 19, 88] + runs((754, 40),)
    assert list(lines[22]) == list(lines[9])


PIXELS = [
    ((255, 255, 255), (140, 140), (140, 140)),
    ((0, 0, 0), (47, 47), (47, 47)),
    ((255, 0, 0), (132, 61), (19, 88)),
    ((0, 255, 0), (54, 75), (149, 128)),
    ((0, 0, 255), (48, 98), (67, 18)),
    ((255, 255, 0), (138, 89), (120, 169)),
    ((0, 255, 255), (55, 125), (169, 98)),
    ((255, 0, 255), (133, 112), (39, 58)),
    ((128, 128, 128), (93, 93), (93, 93)),
    ((153, 153, 153), (103, 102), (102, 102)),
    ((154, 154, 154), (103, 102), (102, 102)),
    ((155, 155, 155), (103, 102), (102, 102)),
]


@pytest.mark.parametrize("rgb, even, odd", PIXELS)
def test_pixel_codes(rgb, even, odd):
    # Three pixels: even, odd, even again, so both parities and the return.
    line = lines_of([[rgb] * 3])[21]
    assert tuple(line[152:158]) == even + odd + even
    assert reference.pixel_codes(rgb, False) == even and reference.pixel_codes(rgb, True) == odd


@pytest.mark.parametrize("rgb, even, odd", [
    ((255, 255, 255), (700, 700), (700, 700)),
    ((0, 0, 0), (235, 235), (235, 235)),
    ((255, 0, 0), (660, 305), (95, 440)),
    ((153, 153, 153), (515, 510), (510, 510)),
])
def test_pixel_codes_at_10_bits(rgb, even, odd):
    lines = lines_of([[rgb] * 2], dac_bits=10)
    assert tuple(lines[21][152:156]) == even + odd
    # Black pixels sit below the equalizing lines' black level.
    assert lines[0][100] == 237


def test_dac_scale_zero_is_all_sync_tip():
    lines = lines_of(np.full((3, 4, 3), 255), dac_bits=7)
    assert not lines.any()


def test_width_zero_active_lines_are_blanking_lines():
    lines = lines_of(np.zeros((3, 0, 3)))
    for i in range(21, 25):
        assert list(lines[i]) == list(lines[9])


@pytest.mark.parametrize("dac_bits, rate", [(8, 14318000.0), (10, 10000000.0), (12, 27000000.0), (16, 13500000.0)])
def test_frame_matches_the_model(rng, dac_bits, rate):
    picture = rng.integers(0, 256, (5, 37, 3), dtype=np.uint8)
    e = rastrum.Encoder(picture, dac_bits, rate)
    e.encode()
    np.testing.assert_array_equal(e.get_framebuffer(), reference.frame(picture, dac_bits, rate))


def test_every_byte_value_matches_the_model():
    # All 256 greys and primaries at both parities, against the model.
    values = np.arange(256, dtype=np.uint8)
    picture = np.stack([
        np.stack([values, values, values], axis=-1)[:189],
        np.stack([values, 255 - values, values[::-1] // 2], axis=-1)[67:],
    ])
    e = rastrum.Encoder(picture)
    e.encode()
    np.testing.assert_array_equal(e.get_framebuffer(), reference.frame(picture))


def test_encode_twice_gives_the_same_frame(rng):
    picture = rng.integers(0, 256, (240, 320, 3), dtype=np.uint8)
    e = rastrum.Encoder(picture)
    e.encode()
    first = e.get_framebuffer()
    e.encode()
    np.testing.assert_array_equal(first, e.get_framebuffer())
    assert first[21 * 910 + 152:].any()


def test_odd_line_length_halves():
    # 911 samples a line: the second half of each line is one sample longer.
    rate = 14333700.0
    g = reference.geometry(0, 8, rate)
    assert g["samples_per_line"] % 2 == 1
    lines = lines_of(np.zeros((0, 0, 3)), rate=rate)
    n, mid = g["samples_per_line"], g["samples_per_line"] // 2
    eq = g["equalizing"]
    assert list(lines[0]) == runs((eq, 0), (mid - eq, 47), (eq, 0), (n - mid - eq, 40))
    s = g["serration"]
    assert list(lines[3]) == runs((mid - s, 0), (s, 40), (n - s - mid, 0), (s, 40))
