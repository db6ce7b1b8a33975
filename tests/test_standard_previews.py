"""The decoders on the generator's frames of every standard, progressive and
interlaced, at 4fsc and at rates that are not: the colour bars come back in
hue and above a floor that no sign, phase or V-switch error passes."""

import dataclasses
import functools
from fractions import Fraction

import numpy as np
import pytest

from conftest import bar_hue_errors, bar_interiors, psnr
from rastrum_tools import _frames, pictures, receivers, standards
from rastrum_tools.frame_layout import generated_layout
from rastrum_tools.receivers import pll

# An ESP32 audio PLL rate: 40 MHz x (sdm2 + sdm1/2^8 + sdm0/2^16 + 4) / (2 (o_div + 2))
# with sdm2 = 7, sdm1 = 128, sdm0 = 0, o_div = 12.
APLL_HZ = Fraction(40_000_000) * (7 + Fraction(128, 256) + 4) / (2 * (12 + 2))
RATES = {"4fsc": None, "13.5 MHz": Fraction(13_500_000), "ESP32 APLL": APLL_HZ}
# Above every bars' PSNR that a decoder with a sign, phase or V-switch error
# reaches (at most 27 dB, with PAL's delay line turning a 30 degree error into
# a loss of saturation), below every right one (at least 44 dB).
FLOOR_DB = 40
PICTURE_WIDTH = 320
CASES = [(name, scan, rate) for name in standards.NAMES for scan in ("progressive", "interlaced") for rate in RATES]


@dataclasses.dataclass
class Generated:
    card: np.ndarray
    codes: np.ndarray
    layout: object
    seamless: bool
    subcarrier_hz: float  # the standard's, or where closing the loop moved it

    @property
    def bars(self):
        """Rows and columns of the bars away from their edges."""
        rows = len(self.card)
        return slice(rows // 24, rows * 11 // 24), bar_interiors(PICTURE_WIDTH)

    def bars_of(self, shown):
        """The bars of a picture, or of every frame of a reception's pictures."""
        rows, columns = self.bars
        return shown[..., rows, columns, :]


@functools.lru_cache(maxsize=None)
def generated(name, scan, rate_name, signal="composite", loops=("sequence", "frame")):
    """The test card in the standard; a loop of one frame where the subcarrier
    takes too many frames to come back to its phase."""
    rate = RATES[rate_name] or 4 * standards.get(name).subcarrier_hz
    for loop in loops:
        request = (name, scan, 0, 0, rate.numerator, rate.denominator, 8, False, loop, signal)
        try:
            plan = _frames.standard_plan(*request)
            break
        except ValueError:
            continue
    card = pictures.test_card(PICTURE_WIDTH, plan.rows)
    return Generated(card, _frames.standard_frames(card, *request),
                     generated_layout(plan, name, rate, PICTURE_WIDTH), plan.seam_phase_cycles == 0,
                     float(standards.get(name).subcarrier_hz) + plan.subcarrier_moved_hz)


@pytest.mark.parametrize("name, scan, rate", CASES)
def test_preview_of_every_standard(name, scan, rate):
    g = generated(name, scan, rate)
    seen = receivers.line_locked(g.codes, g.layout)
    assert seen.colour.all()
    assert seen.subcarrier_hz == pytest.approx(g.subcarrier_hz, abs=0.5)
    assert receivers.colour_note(g.codes, g.layout) is None
    # Every frame of the buffer, not only the first.
    assert psnr(g.bars_of(seen.pictures), g.bars_of(g.card)) > FLOOR_DB
    assert np.abs([bar_hue_errors(shown, g.bars[0]) for shown in seen.pictures]).max() < 3


@pytest.mark.parametrize("name, scan", [(name, scan) for name in standards.NAMES for scan in ("progressive", "interlaced")])
def test_pll_receiver_of_every_standard(name, scan):
    g = generated(name, scan, "4fsc")
    assert g.seamless
    seen = pll(g.codes, g.layout)
    assert seen.locked.mean() > 0.99 and seen.colour.mean() > 0.99
    assert seen.oscillator_hz == pytest.approx(float(standards.get(name).subcarrier_hz), abs=20)
    assert psnr(g.bars_of(seen.pictures), g.bars_of(g.card)) > FLOOR_DB


def forced(oscillator, error, layout):
    swing = (layout.burst_phase_rad - np.pi) * oscillator.v_switch
    return {"quarter turn": dataclasses.replace(oscillator, phase=oscillator.phase + np.pi / 2),
            "half turn": dataclasses.replace(oscillator, phase=oscillator.phase + np.pi),
            "30 degrees": dataclasses.replace(oscillator, phase=oscillator.phase + np.radians(30)),
            "V inverted": dataclasses.replace(oscillator, v_switch=-oscillator.v_switch),
            "V-switch ignored": dataclasses.replace(oscillator, v_switch=np.ones_like(oscillator.v_switch)),
            "burst's swing ignored": dataclasses.replace(oscillator, phase=oscillator.phase + swing)}[error]


@pytest.mark.parametrize("name, error", [
    ("ntsc-m", "quarter turn"), ("ntsc-m", "half turn"), ("ntsc-m", "30 degrees"), ("ntsc-m", "V inverted"),
    ("pal", "quarter turn"), ("pal", "half turn"), ("pal", "30 degrees"), ("pal", "V inverted"),
    ("pal", "V-switch ignored"), ("pal", "burst's swing ignored"), ("pal-m", "V-switch ignored"),
])
def test_an_error_cannot_pass_the_floor(name, error):
    g = generated(name, "progressive", "13.5 MHz")
    signal = receivers.Signal.of(g.codes, g.layout)
    right = receivers.rephased(signal)
    assert psnr(g.bars_of(signal.picture(right)), g.bars_of(g.card)) > FLOOR_DB
    wrong = forced(right, error, g.layout)
    assert psnr(g.bars_of(signal.picture(wrong)), g.bars_of(g.card)) < FLOOR_DB - 10


@pytest.mark.parametrize("name, hue_follows", [("ntsc-m", True), ("pal", False)])
def test_pal_delay_line_turns_a_phase_error_into_saturation(name, hue_follows):
    g = generated(name, "progressive", "4fsc")
    signal = receivers.Signal.of(g.codes, g.layout)
    right = receivers.rephased(signal)
    shown = signal.picture(dataclasses.replace(right, phase=right.phase + np.radians(20)))
    errors = np.abs([bar_hue_errors(frame, g.bars[0]) for frame in shown])
    # NTSC shows the error as hue (less where R, G or B clip); PAL's lines err
    # to either side and average out.
    assert (np.median(errors) > 15) if hue_follows else (errors.max() < 1.5)


@pytest.mark.parametrize("name", ["ntsc-m", "pal"])
def test_interlaced_fields_are_woven(name):
    # Rows alternately white and black: each field carries one of them.
    rows = standards.get(name).picture_rows("interlaced")
    picture = np.zeros((rows, 64, 3), np.uint8)
    picture[::2] = 255
    rate = 4 * standards.get(name).subcarrier_hz
    request = (name, "interlaced", 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", "composite")
    plan = _frames.standard_plan(*request)
    layout = generated_layout(plan, name, rate, 64)
    shown = receivers.line_locked(_frames.standard_frames(picture, *request), layout).pictures
    inside = slice(2, -2), slice(8, -8)
    assert np.abs(shown[:, inside[0], inside[1]].astype(int) - picture[inside]).max() <= 2


def test_pal_v_switch_follows_the_burst_not_the_line_count():
    # The same PAL frame with one line more in front: every line's V-switch
    # changes place, and the decoder finds it from the bursts again.
    g = generated("pal", "progressive", "4fsc")
    n = g.layout.samples_per_line
    shifted = np.roll(g.codes, n)
    layout = dataclasses.replace(g.layout, picture_rows=g.layout.picture_rows + 1,
                                 burst_lines=(g.layout.burst_lines + 1) % (len(g.codes) // n))
    signal = receivers.Signal.of(shifted, layout)
    switch = receivers.rephased(signal).v_switch
    np.testing.assert_array_equal(switch[1:], receivers.rephased(receivers.Signal.of(g.codes, g.layout)).v_switch[:-1])
    seen = receivers.line_locked(shifted, layout)
    assert psnr(seen.picture[g.bars], g.card[g.bars]) > FLOOR_DB


@pytest.mark.parametrize("name", ["ntsc-m", "pal"])
def test_svideo_shows_no_cross_colour(name):
    composite_frame, svideo = generated(name, "progressive", "4fsc"), generated(name, "progressive", "4fsc", "svideo")
    shown = {g.layout.chroma_mid_code is None: receivers.line_locked(g.codes, g.layout).picture
             for g in (composite_frame, svideo)}
    assert psnr(shown[False][svideo.bars], svideo.card[svideo.bars]) > FLOOR_DB
    # The card's black and white gratings: composite's notch lets the finest
    # through as colour, S-Video keeps luma out of the chroma channel.
    rows = len(svideo.card)
    gratings = slice(rows * 7 // 8, None), slice(PICTURE_WIDTH // 2 + 8, -8)
    tint = {kind: np.abs(picture[gratings].astype(int) - picture[gratings].mean(axis=2, keepdims=True)).max()
            for kind, picture in shown.items()}
    assert tint[False] <= 3 < 10 < tint[True]


def test_pll_shows_the_phase_jump_of_a_one_frame_loop():
    # At 13.5 MHz a 312-line PAL frame ends half a cycle off its start: the
    # loop, thrown half a turn at every seam, takes the top of the picture to
    # settle, and the killer takes the colour off where the error is largest.
    g = generated("pal", "progressive", "13.5 MHz", loops=("frame",))
    assert not g.seamless
    seen = pll(g.codes, g.layout)
    assert not seen.locked[:, :10].any() and seen.locked[:, -200:].all()
    assert not seen.colour[:, :10].any() and seen.colour[:, -200:].all()


def chroma_saturation(picture):
    """Mean spread of R, G and B over the pixels: 0 for a grey picture."""
    shown = picture.astype(np.float64)
    return float((shown.max(axis=-1) - shown.min(axis=-1)).mean())


# Frames whose bursts a first estimate from the bursts alone places about a
# quarter of the line rate off (few DAC bits, a rate that is not 4fsc).
LOW_BIT_CASES = [("pal", 4, None, "sequence"), ("pal-m", 5, None, "sequence"), ("pal-m", 6, None, "sequence"),
                 ("pal-n", 4, None, "sequence"), ("pal-n", 5, None, "sequence"), ("pal-60", 4, None, "sequence"),
                 ("pal-60", 6, None, "sequence"), ("pal-m", 8, Fraction(27_000_000), "frame")]


@pytest.mark.parametrize("name, dac_bits, rate, loop", LOW_BIT_CASES)
def test_the_line_locked_preview_keeps_its_colour(name, dac_bits, rate, loop):
    standard = standards.get(name)
    rate = rate or 4 * standard.subcarrier_hz
    request = (name, "progressive", 0, 0, rate.numerator, rate.denominator, dac_bits, False, loop, "composite")
    plan = _frames.standard_plan(*request)
    card = pictures.test_card(PICTURE_WIDTH, plan.rows)
    layout = generated_layout(plan, name, rate, PICTURE_WIDTH)
    seen = receivers.line_locked(_frames.standard_frames(card, *request), layout)
    assert seen.colour.all() and seen.summary() is None
    assert seen.subcarrier_hz == pytest.approx(float(standard.subcarrier_hz), abs=1)
    bars = slice(len(card) // 24, len(card) * 11 // 24), bar_interiors(PICTURE_WIDTH)
    assert chroma_saturation(seen.picture[bars]) > 0.8 * chroma_saturation(card[bars])


@pytest.mark.parametrize("blanked", [1, 2, 3])
def test_every_frame_of_a_sequence_is_received(blanked):
    # PAL's four-frame sequence with one frame's picture lines held at
    # blanking: that frame, and only that one, shows no bars.
    g = generated("pal", "interlaced", "4fsc")
    frames = g.codes.reshape(g.layout.frames, -1, g.layout.samples_per_line).copy()
    rows = np.unique(g.layout.picture_rows)
    picture = slice(int(np.ceil(g.layout.picture_start)), None)
    frames[blanked][rows, picture] = g.layout.blank_code
    seen = receivers.line_locked(frames.ravel(), g.layout)
    assert len(seen.pictures) == g.layout.frames == 4
    for frame, shown in enumerate(seen.pictures):
        assert (psnr(g.bars_of(shown), g.bars_of(g.card)) > FLOOR_DB) == (frame != blanked)


def test_the_v_switch_is_found_again_on_every_frame():
    # A one-frame PAL 576i loop played four times: frames 2 and 4 start their
    # V-switch afresh, against the buffer's alternation. A set identifies it
    # again from each field's bursts and shows every frame in its colours.
    rate = 4 * standards.get("pal").subcarrier_hz
    request = ("pal", "interlaced", 0, 0, rate.numerator, rate.denominator, 8, False, "frame", "composite")
    plan = _frames.standard_plan(*request)
    card = pictures.test_card(PICTURE_WIDTH, plan.rows)
    one = generated_layout(plan, "pal", rate, PICTURE_WIDTH)
    lines = len(plan.raster)
    layout = dataclasses.replace(one, frames=4, burst_lines=np.concatenate([one.burst_lines + k * lines
                                                                              for k in range(4)]))
    seen = receivers.line_locked(np.tile(_frames.standard_frames(card, *request), 4), layout)
    bars = slice(len(card) // 24, len(card) * 11 // 24), bar_interiors(PICTURE_WIDTH)
    for shown in seen.pictures:
        assert psnr(shown[bars], card[bars]) > FLOOR_DB
