"""The measurements read from samples alone: a buffer built here from a
description of the signal (not by the project's generators), and the
module's own frame."""

import numpy as np
import pytest

from rastrum_tools import measure

# A board's interlaced NTSC loop, described in its own terms: 912 samples a
# line at 912 times the line rate, 8-bit codes on a scale of its own.
LINE_RATE = 4500000 / 286
SUBCARRIER = 315e6 / 88
SAMPLES_PER_LINE = 912
RATE = SAMPLES_PER_LINE * LINE_RATE
TIP, BLANK, WHITE = 4, 60, 200
SYNC, EQUALIZING, BROAD = 4.7e-6, 2.3e-6, 27.1e-6
BURST_START, BURST_CYCLES, BURST_HALF_SWING = 5.3e-6, 9, 20
EDGE = 200e-9
# A raised-cosine edge spends 59 % of its length between 10 and 90 %.
EDGE_LENGTH = EDGE * np.pi / (2 * np.arcsin(0.8))
PICTURE = (9.5e-6, 61.5e-6)
# Bars: luma falling left to right, the first plain, hues of our own choice.
BAR_LUMA = np.array([180, 160, 145, 130, 115, 100, 85]) - BLANK
BAR_HUES = np.array([0, 10, 100, 150, 200, 280, 330])
BAR_CHROMA = np.array([0, 25, 30, 22, 28, 30, 24])


def gate(t, start, width):
    """1 inside [start, start + width], raised-cosine edges of EDGE 10-90 %,
    their 50 % points on the gate's ends."""
    ramp = lambda u: np.clip(0.5 + 0.5 * np.sin(np.pi * np.clip(u / EDGE_LENGTH, -0.5, 0.5)), 0, 1)
    return ramp(t - start) * ramp(start + width - t)


def interlaced_loop():
    """One 525-line frame: half lines 0-5 equalizing, 6-11 broad, 12-17
    equalizing, then sync and burst at every line start; the second field
    the same from half line 525, its sync a half line later."""
    half = SAMPLES_PER_LINE // 2
    n = 525 * SAMPLES_PER_LINE
    t = np.arange(n) / RATE
    signal = np.full(n, float(BLANK))
    pulses = []
    for field_start in (0, 525):
        pulses += [(h, EQUALIZING) for h in range(field_start, field_start + 6)]
        pulses += [(h, BROAD) for h in range(field_start + 6, field_start + 12)]
        pulses += [(h, EQUALIZING) for h in range(field_start + 12, field_start + 18)]
    line_starts = [h for h in range(18, 525, 2)] + [h for h in range(544, 1050, 2)]
    pulses += [(h, SYNC) for h in line_starts]
    omega_t = 2 * np.pi * SUBCARRIER * t
    for h, width in pulses:
        start = h * half
        window = slice(max(start - 20, 0), start + int(width * RATE) + 20)
        signal[window] -= (BLANK - TIP) * gate(t[window], start / RATE, width)
    for h in line_starts:
        start = h * half
        window = slice(start, start + SAMPLES_PER_LINE)
        tt, wt = t[window] - start / RATE, omega_t[window]
        signal[window] -= BURST_HALF_SWING * np.sin(wt) * gate(tt, BURST_START, BURST_CYCLES / SUBCARRIER)
        if 20 <= h // 2 < 262 or 282 <= h // 2:
            bars = np.minimum(((tt - PICTURE[0]) / (PICTURE[1] - PICTURE[0]) * 7).astype(int), 6)
            inside = gate(tt, PICTURE[0], PICTURE[1] - PICTURE[0])
            hue = np.radians(BAR_HUES[bars])
            u, v = BAR_CHROMA[bars] * np.cos(hue), BAR_CHROMA[bars] * np.sin(hue)
            signal[window] += inside * (BAR_LUMA[bars] + u * np.sin(wt) + v * np.cos(wt))
    return np.clip(np.round(signal), 0, 255).astype(np.uint8)


@pytest.fixture(scope="module")
def foreign():
    return measure.measure(interlaced_loop(), RATE)


def test_foreign_buffer_timing(foreign):
    assert foreign.line_samples == pytest.approx(SAMPLES_PER_LINE, abs=1e-6)
    assert foreign.line_period == pytest.approx(1 / LINE_RATE, rel=1e-9)
    assert foreign.vertical.interlaced and foreign.vertical.fields == 2
    assert foreign.frame_lines == 525
    assert foreign.field_rate == pytest.approx(2 * LINE_RATE / 525)
    v = foreign.vertical
    assert (v.equalizing_before, v.broad, v.equalizing_after) == (6, 6, 6)
    # One sample is 70 ns: the edges are timed well inside one.
    for widths, nominal in ((foreign.hsync_widths, SYNC), (foreign.equalizing_widths, EQUALIZING),
                            (foreign.broad_widths, BROAD)):
        assert len(widths) and np.all(np.abs(widths - nominal) < 10e-9)
    assert np.all(np.abs(foreign.serrations - (0.5 / LINE_RATE - BROAD)) < 10e-9)
    assert foreign.sync_rise == pytest.approx(EDGE, rel=0.15)


def test_foreign_buffer_levels_and_burst(foreign):
    assert (foreign.levels.sync_tip, foreign.levels.blanking) == (TIP, BLANK)
    b = foreign.bursts
    assert len(b.lines) == len(range(18, 525, 2)) + len(range(544, 1050, 2))
    assert np.all(np.abs(b.start - BURST_START) < 20e-9)
    assert np.all(np.abs(b.cycles - BURST_CYCLES) < 0.1)
    assert np.all(np.abs(b.amplitude - 2 * BURST_HALF_SWING) < 1)
    s = foreign.subcarrier
    assert s.frequency_hz == pytest.approx(SUBCARRIER, abs=0.05)
    assert s.pattern == "constant"
    # 525 lines of 227.5 cycles: the frame loops half a cycle off, which
    # the colour frame sequence (4 fields) puts right.
    assert abs(measure.wrap_degrees(s.seam_step - 180)) < 1


def test_foreign_buffer_picture(foreign):
    p = foreign.picture
    assert abs(p.start - PICTURE[0]) < 100e-9
    assert abs(p.end - PICTURE[1]) < 100e-9
    assert abs(p.front_porch - (1 / LINE_RATE - PICTURE[1])) < 100e-9
    assert [bar.name for bar in foreign.bars] == list(measure.BAR_ORDER)
    for bar, luma, hue, chroma in zip(foreign.bars, BAR_LUMA, BAR_HUES, BAR_CHROMA):
        assert bar.luma - BLANK == pytest.approx(luma, abs=0.7)
        assert bar.chroma == pytest.approx(chroma, rel=0.05, abs=0.5)
        if chroma:
            assert abs(measure.wrap_degrees(bar.hue - hue)) < 2


@pytest.mark.parametrize("rate", [14318000.0, 13500000.0, 27000000.0])
def test_module_frame_geometry_read_back(rate):
    """The geometry the tools hold for the module's frame is what its samples show."""
    from rastrum_tools import _frames, pictures
    from rastrum_tools.timing import PICTURE_ROWS, Timing

    timing = Timing(rate, 8)
    card = pictures.test_card(timing.widest_picture, PICTURE_ROWS)
    m = measure.measure(_frames.synthesize(card, 8, rate, "continuous"), rate)
    assert m.line_samples == timing.samples_per_line
    assert m.lines == 262 and not m.vertical.interlaced and m.vertical.fields == 1
    assert np.all(np.round(m.hsync_widths * rate) == timing.hsync)
    # The burst starts where the tools put it, half a sample either way: on
    # its first sample's zero of the sine, or on the blanking sample before
    # when the running pattern starts the burst off a zero.
    assert np.all(np.abs(m.bursts.start * rate - timing.burst_start) < 0.55)
    assert np.all(np.abs(m.bursts.cycles - 9) < 0.05)
    assert m.subcarrier.frequency_hz == pytest.approx(rate / 4, abs=0.01)
    assert m.subcarrier.pattern == "constant" and abs(m.subcarrier.seam_step) < 0.01
    assert m.picture.start * rate == pytest.approx(timing.picture_start, abs=0.05)
