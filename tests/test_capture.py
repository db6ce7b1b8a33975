"""`rastrum check` on captures: the tool's own good frames of every standard
through a simulated analogue chain (tests/capture_chain.py) into every file
format a scope or a capture card writes give the frames' own verdicts,
except where the chain itself changes a row, whose value the chain gives;
planted faults are named in the diagnosis."""

import io
import json
import pathlib

import numpy as np
import pytest

from capture_chain import Chain, csv_text, two_channel_csv_text, wav_bytes
from rastrum_tools import _frames, cli, hold, measurement, pictures, standards, verdicts
from rastrum_tools.capture import folding
from rastrum_tools.capture.diagnosis import diagnose
from rastrum_tools.check import svideo_as_composite

DATA = pathlib.Path(__file__).parent / "data"
# Rows the chain changes: its hold and filter take chroma down and slow the
# edges (their expected values are computed from the chain below), and the
# buffer's seam, which a capture cannot show.
CHROMA_ROWS = {"burst_amplitude", "bars_saturation", "peak_level"}
CHANGED = CHROMA_ROWS | {"sync_rise", "seam_step"}
# Rows of what the picture shows: a few captured lines show only their part of it.
CONTENT_ROWS = {"picture_start", "active_line", "blanking", "front_porch", "picture_lines", "black_level",
                "white_level", "burst_phase", "bars_hue"}


def good_frame(name, scan="progressive", compensate_hold=False, signal="composite"):
    """The test card in `name` at four times its subcarrier: codes (S-Video's
    luma and chroma interleaved), plan, rate."""
    s = standards.get(name)
    rows, rate = s.picture_rows(scan), 4 * s.subcarrier_hz
    card = pictures.test_card(rows * 4 // 3, rows)
    request = (name, scan, 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", signal)
    codes = _frames.standard_frames(pictures.pad(card, card.shape[1], rows), *request,
                                    compensate_hold=compensate_hold)
    return codes, _frames.standard_plan(*request), float(rate)


def own_rows(codes, rate, name):
    rows, _ = verdicts.check_rows(measurement.measure(codes, rate), standards.get(name), 8)
    return {row.name: row for row in rows}


def checked(path, *options, capsys):
    status = cli.main(["check", str(path), "--json", *map(str, options)])
    captured = capsys.readouterr()
    assert status in (0, 1), captured.err
    table = json.loads(captured.out)
    checked.standard = table["standard"]
    return status, {row["name"]: row for row in table["rows"]}, table["diagnosis"]


def frames_long(plan, s, frames):
    return frames * plan.lines / float(s.line_rate_hz)


def expected_rise(own, chain):
    """The frame's 10-90 % edge through the chain's filters: rise times of
    near-Gaussian edges add in quadrature."""
    return float(np.hypot(own, chain.rise_s()))


def assert_as_the_frame(rows, own, chain, s, skip=frozenset()):
    for name, row in rows.items():
        if row["value"] == "not measured" or name in CHANGED | skip or name not in own:
            continue
        assert row["verdict"] == own[name].verdict, (name, row["value"], own[name].value)
    gain = chain.hold_gain(float(s.subcarrier_hz))
    assert rows["burst_amplitude"]["value"] == pytest.approx(own["burst_amplitude"].value * gain, rel=0.03)
    if "bars_saturation" in own and "bars_saturation" in rows:
        assert rows["bars_saturation"]["value"] == pytest.approx(own["bars_saturation"].value * gain, rel=0.03)
    assert rows["sync_rise"]["value"] == pytest.approx(expected_rise(own["sync_rise"].value, chain), abs=25e-9)


# Every standard's good frame through a scope at its rate: 2.1 frames, two
# vertical syncs a frame apart, so that every row is measured.
@pytest.mark.parametrize("name, scan, sample_rate, noise, jitter, ac_coupling", [
    ("ntsc-m", "progressive", 100e6, 0.004, 0.3e-9, None),
    ("ntsc-j", "progressive", 50e6, 0.002, 0.0, 30.0),
    ("pal", "progressive", 250e6, 0.008, 0.5e-9, None),
    ("pal-m", "progressive", 100e6, 0.004, 0.3e-9, 10.0),
    ("pal-n", "progressive", 50e6, 0.004, 0.0, None),
    ("pal-60", "progressive", 100e6, 0.004, 0.3e-9, None),
    # Twice the lines: less noise, since the picture's edges and bars are read
    # on every line and taken from the earliest and the flattest.
    ("ntsc-m", "interlaced", 50e6, 0.001, 0.3e-9, None),
    ("pal", "interlaced", 50e6, 0.001, 0.3e-9, None),
])
def test_good_frames_through_a_scope_keep_their_verdicts(name, scan, sample_rate, noise, jitter, ac_coupling,
                                                        tmp_path, capsys):
    s = standards.get(name)
    codes, plan, rate = good_frame(name, scan)
    chain = Chain(rate, sample_rate_hz=sample_rate, noise_v=noise, clock_jitter_s=jitter, offset_v=0.21,
                  gain=1.01, start_s=7.7e-3, ac_coupling_hz=ac_coupling)
    path = tmp_path / "capture.npy"
    np.save(path, chain.record(codes / plan.codes_per_volt, frames_long(plan, s, 2.1)).astype(np.float32))
    # With the DAC's rate, chroma is judged against what its hold leaves.
    status, rows, diagnosis = checked(path, "--capture-rate", sample_rate, "--rate", rate, capsys=capsys)
    own = own_rows(codes, rate, name)
    assert rows["lines"]["verdict"] is not None and rows["vertical_interval"]["value"] == own["vertical_interval"].value
    assert_as_the_frame(rows, own, chain, s)
    assert rows["seam_step"]["value"] == "not measured"
    # The set reacts as it does to the frame itself.
    assert [line.split(":")[0] for line in diagnosis] == \
        [line.split(":")[0] for line in diagnose(list(own.values()))]


def picture_line_start(plan, s, line=100):
    return line * plan.samples_per_line / (4 * float(s.subcarrier_hz))


def csv_capture(path, header, chain, volts, duration):
    x = chain.record(volts, duration)
    times = chain.start_s + np.arange(len(x)) / chain.sample_rate_hz
    path.write_bytes(csv_text(header, times, x).encode("ascii"))


def write_capture(fmt, path, chain, volts, duration):
    """The capture in `fmt`, and the options `check` needs to read it."""
    if fmt.endswith(".csv") or fmt == "tektronix":
        csv_capture(path, None if fmt == "tektronix" else DATA / fmt, chain, volts, duration)
        return []
    x = chain.record(volts, duration)
    if fmt == "wav-float":
        path.write_bytes(wav_bytes(x, chain.sample_rate_hz, floating=True))
        return []
    if fmt == "wav-int16":
        # A capture card's codes: the chain quantised to 16 bits.
        path.write_bytes(wav_bytes(x.astype(np.int64) - (1 << 15), chain.sample_rate_hz, floating=False))
        return []
    dtype = {"u8": "u1", "s16le": "<i2"}[fmt]
    offset = 0 if fmt == "u8" else 1 << 15
    path.write_bytes((x - offset).astype(dtype).tobytes())
    return ["--capture-format", fmt, "--capture-rate", chain.sample_rate_hz]


# Each file format, from a few lines (CSV: a scope's memory) to whole frames
# (a capture card's 8fsc bytes), for every standard.
# `span`: lines, or with a fraction frames; then the standards whose
# subcarrier the capture reads to its tolerance (ALL: every one); of the
# others it says it cannot: the DAC's hold images that the sampler folds
# next to the subcarrier (at 50 MS/s, 13 and 15 fsc of a 4fsc DAC land
# 149 kHz either side of PAL-N's) beat against the burst too slowly for 12
# lines to average them out (PAL-N's read some 8 Hz low).  PAL-60's images
# that fold next to its fsc (33 fsc, 146 MHz) lie above one the capture
# shows 15 dB down at 84 MHz (the 12 MHz RC's), which brings them under.
FRAMES = 2.1
LINES = 12
ALL = set(standards.NAMES)
FORMATS = {
    "lecroy_spreadsheet.csv": (LINES, {}, {"pal-60"}),
    "hioki_8807_text.csv": (LINES, {}, {"pal-60"}),
    "hantek_dso2000.csv": (LINES, {}, {"pal-60"}),
    "tektronix": (LINES, {}, {"pal-60"}),
    "wav-float": (FRAMES, {}, ALL),
    "wav-int16": (FRAMES, {"bits": 16, "full_scale_v": (-0.6, 1.4)}, ALL),
    # A CX2388x-style card: 8 bits at 8fsc from its own crystal, 2 ppm off the
    # DAC's, its own gain and clamp.  The hold's images at 7 and 15 fsc land
    # within a hundred hertz of the subcarrier: over a frame they can move it
    # by more than its tolerance (up to 2.9 Hz seen, 11 Hz possible).
    "u8": (FRAMES, {"bits": 8, "card_fsc_multiple": 8, "full_scale_v": (-0.5, 1.2), "gain": 0.93,
                    "noise_v": 0.001}, set()),
    "s16le": (FRAMES, {"bits": 16, "full_scale_v": (-1.0, 1.0)}, ALL),
}
TOO_FEW = "lines are too few to read it to"


@pytest.mark.parametrize("fmt, name", [(fmt, name) for fmt in FORMATS for name in standards.NAMES])
def test_every_format_keeps_the_verdicts(fmt, name, tmp_path, capsys):
    s = standards.get(name)
    span, extra, judged = FORMATS[fmt]
    codes, plan, rate = good_frame(name)
    options = {"sample_rate_hz": 50e6, "noise_v": 0.003, **extra}
    if "card_fsc_multiple" in options:
        options["sample_rate_hz"] = options.pop("card_fsc_multiple") * float(s.subcarrier_hz) * (1 + 2e-6)
    whole = span == FRAMES
    chain = Chain(rate, start_s=0.0123 if whole else picture_line_start(plan, s), **options)
    duration = frames_long(plan, s, span) if whole else span / float(s.line_rate_hz)
    suffix = {"u8": ".bin", "s16le": ".bin"}.get(fmt, ".wav" if fmt.startswith("wav") else ".csv")
    path = tmp_path / f"capture{suffix}"
    extra_options = write_capture(fmt, path, chain, codes / plan.codes_per_volt, duration)
    status, rows, diagnosis = checked(path, *extra_options, capsys=capsys)
    assert checked.standard == name    # from its line rate when it holds a few lines
    own = own_rows(codes, rate, name)
    # Codes without volts: levels are read against the sync, which is not judged.
    skip = ({"sync_level"} if fmt in ("wav-int16", "u8", "s16le") else set()) | (set() if whole else CONTENT_ROWS)
    assert_as_the_frame(rows, own, chain, s, skip | {"subcarrier"})
    if name in judged:
        assert rows["subcarrier"]["verdict"] is True
    else:
        assert rows["subcarrier"]["verdict"] is None and TOO_FEW in rows["subcarrier"]["note"]
    if whole:
        assert rows["lines"]["verdict"] is True
    else:
        for row in ("lines", "field_rate", "vertical_interval"):
            assert rows[row]["value"] == "not measured", row
        assert "vertical interval is not in these" in rows["broad"]["note"]
        assert rows["hsync"]["verdict"] is True


# A few lines at a sampler's rate, the DAC's rate given: judged where the
# hold's images do not fold next to the subcarrier or enough lines average
# their beat out, else said to be too few (the reading then is off by more
# than the tolerance: PAL-N's 12 lines at 50 MS/s read it some 8 Hz low).
@pytest.mark.parametrize("name, sample_rate, lines, judged", [
    ("pal-n", 50e6, 12, False),
    ("pal-n", 50e6, 24, False),
    ("pal-n", 50e6, 160, True),
    ("pal-n", 250e6, 12, True),
    ("ntsc-m", 250e6, 12, True),
    ("pal", 250e6, 24, True),
])
def test_few_lines_judge_the_subcarrier_only_as_far_as_they_can(name, sample_rate, lines, judged, tmp_path,
                                                               capsys):
    s = standards.get(name)
    codes, plan, rate = good_frame(name)
    chain = Chain(rate, sample_rate_hz=sample_rate, noise_v=0.003, start_s=picture_line_start(plan, s, 40))
    path = tmp_path / "capture.npy"
    np.save(path, chain.record(codes / plan.codes_per_volt, lines / float(s.line_rate_hz)))
    _, rows, _ = checked(path, "--capture-rate", sample_rate, "--rate", rate, capsys=capsys)
    row = rows["subcarrier"]
    off = abs(row["value"] - float(s.subcarrier_hz))
    if judged:
        assert row["verdict"] is True and off <= row["plus"], row["note"]
    else:
        assert row["verdict"] is None and f"{TOO_FEW} +-5 Hz" in row["note"] and off > row["plus"]
        assert "the one at 46.567 MHz lands at 3.433 MHz" in row["note"]


# The capture shows the chain's filters at the hold's images it holds clear
# of fsc, and the images that fold next to fsc are scaled by what it shows:
# a sharp reconstruction filter at 6 MHz (with the RC 43 dB down at PAL-N's 3 fsc), or
# an 8fsc card's anti-alias filter, lets the subcarrier be judged again;
# behind the 12 MHz RC alone (4 dB down at 5 fsc) it stays not judged
# (PAL-N's 12 lines at 50 MS/s read it 8.4 Hz low).  `span`: lines, or with
# a fraction frames.
SHARP = ((6e6, 8),)
CARD = 8 * (1 + 2e-6)
@pytest.mark.parametrize("name, span, sample_rate, chain_options, judged", [
    ("pal-n", LINES, 50e6, {"lowpasses": SHARP}, True),
    ("ntsc-m", LINES, 50e6, {"lowpasses": SHARP}, True),
    ("pal", LINES, 50e6, {"lowpasses": SHARP}, True),
    ("pal-n", FRAMES, 50e6, {"lowpasses": SHARP}, True),
    ("pal-n", LINES, 50e6, {}, False),
    # No filter at all: the images read the burst kHz off, yet nearer PAL-N's than PAL's.
    ("pal-n", LINES, 50e6, {"filter_hz": None}, False),
    # A card's 8 bits at 8fsc, behind a 6th-order anti-alias filter at 6 MHz, or none.
    ("ntsc-m", FRAMES, CARD, {"lowpasses": ((6e6, 6),), "bits": 8, "full_scale_v": (-0.5, 1.2)}, True),
    ("pal", FRAMES, CARD, {"lowpasses": ((6e6, 6),), "bits": 8, "full_scale_v": (-0.5, 1.2)}, True),
    ("ntsc-m", FRAMES, CARD, {"bits": 8, "full_scale_v": (-0.5, 1.2)}, False),
])
def test_filtered_images_let_the_subcarrier_be_judged(name, span, sample_rate, chain_options, judged, tmp_path,
                                                      capsys):
    s = standards.get(name)
    codes, plan, rate = good_frame(name)
    whole = span == FRAMES
    if sample_rate == CARD:
        sample_rate = CARD * float(s.subcarrier_hz)
    chain = Chain(rate, sample_rate_hz=sample_rate, noise_v=0.002,
                  start_s=0.0123 if whole else picture_line_start(plan, s, 40), **chain_options)
    x = chain.record(codes / plan.codes_per_volt, frames_long(plan, s, span) if whole
                     else span / float(s.line_rate_hz))
    path = tmp_path / "capture.npy"
    np.save(path, x if chain.bits is None else chain.volts_of(x))
    _, rows, _ = checked(path, "--capture-rate", sample_rate, "--rate", rate, capsys=capsys)
    assert checked.standard == name
    row = rows["subcarrier"]
    off = abs(row["value"] - float(s.subcarrier_hz))
    if judged:
        assert row["verdict"] is True and off <= row["plus"], row["note"]
        assert "dB or more under the hold's level, as the one there shows where it lands" in row["note"]
    else:
        assert row["verdict"] is None and TOO_FEW in row["note"], row["note"]
        if name == "pal-n":
            assert off > row["plus"]


@pytest.mark.parametrize("chain_options", [{}, {"lowpasses": SHARP}, {"filter_hz": None, "noise_v": 0.0}])
def test_the_images_the_capture_shows_bound_the_filters(chain_options):
    """At 250 MS/s a 4fsc DAC's first images of PAL-N land unfolded and
    clear of each other: what the capture shows of each is the filters'
    response there against theirs at fsc, or a little more, never less."""
    s = standards.get("pal-n")
    fsc = float(s.subcarrier_hz)
    codes, plan, rate = good_frame("pal-n")
    chain = Chain(rate, sample_rate_hz=250e6, **{"noise_v": 0.002, **chain_options})
    x = chain.record(codes / plan.codes_per_volt, 40 / float(s.line_rate_hz))
    images = folding.measured_images(x, 250e6, rate, fsc)
    first = {image: response for image, _, response in images.measured if image < 1.5 * rate}
    assert sorted(first) == pytest.approx([3 * fsc, 5 * fsc])
    for image, response in first.items():
        true = chain.filter_gain(image) / chain.filter_gain(fsc)
        assert response >= 0.98 * true, (image, response, true)
        # Above the noise, close to it.
        if true > 0.01:
            assert response <= 1.4 * true, (image, response, true)
    # Only images above a measured band are scaled by it, and never under
    # what the filters leave of them.
    assert images.bound(3 * fsc) == (1.0, None)
    least, _ = images.bound(13 * fsc)
    assert chain.filter_gain(13 * fsc) / chain.filter_gain(fsc) <= least <= min(1.0, *first.values())


# S-Video: luma and chroma each through the chain (the chroma channel with
# its own offset and noise), in each two-channel form; measured as the
# composite they add up to, as check measures an S-Video frame.
@pytest.mark.parametrize("form, span", [("wav-float", FRAMES), ("npy-columns", FRAMES), ("npy-rows", FRAMES),
                                        ("s16le", FRAMES), ("csv", LINES)])
def test_svideo_captures_keep_the_frames_verdicts(form, span, tmp_path, capsys):
    name = "pal"
    s = standards.get(name)
    codes, plan, rate = good_frame(name, signal="svideo")
    whole = span == FRAMES
    start = 0.0123 if whole else picture_line_start(plan, s)
    luma_chain = Chain(rate, sample_rate_hz=50e6, noise_v=0.002, start_s=start, offset_v=0.05)
    chroma_chain = Chain(rate, sample_rate_hz=50e6, noise_v=0.002, start_s=start, offset_v=-0.4, seed=9)
    duration = frames_long(plan, s, span) if whole else span / float(s.line_rate_hz)
    luma = luma_chain.record(codes[0::2] / plan.codes_per_volt, duration)
    chroma = chroma_chain.record(codes[1::2] / plan.codes_per_volt, duration)
    both = np.stack([luma, chroma], axis=1)
    options = ["--rate", rate]
    if form == "wav-float":
        path = tmp_path / "capture.wav"
        path.write_bytes(wav_bytes(both, 50e6, floating=True))
    elif form.startswith("npy"):
        path = tmp_path / "capture.npy"
        np.save(path, both if form == "npy-columns" else both.T)
        options += ["--capture-rate", 50e6]
    elif form == "s16le":
        path = tmp_path / "capture.bin"
        path.write_bytes(np.round(both.ravel() * 2e4).astype("<i2").tobytes())
        options += ["--capture-format", "s16le", "--capture-rate", 50e6, "--signal", "svideo"]
    else:
        path = tmp_path / "capture.csv"
        times = start + np.arange(len(luma)) / 50e6
        path.write_text(two_channel_csv_text(times, luma, chroma))
        options += ["--signal", "svideo"]
    _, rows, _ = checked(path, *options, capsys=capsys)
    own = own_rows(svideo_as_composite("frame", codes), rate, name)
    skip = ({"sync_level"} if form == "s16le" else set()) | (set() if whole else CONTENT_ROWS | {"subcarrier"})
    assert_as_the_frame(rows, own, luma_chain, s, skip)
    assert rows["lines"]["verdict"] is (True if whole else None)


def short_sync(codes, plan, rate):
    """Every hsync about 0.9 us short: its last samples at blanking."""
    lines = codes.reshape(-1, plan.samples_per_line).copy()
    start = int(plan.sync_offset + 3.9e-6 * rate)
    end = int(np.ceil(plan.sync_offset + 4.9e-6 * rate))
    hsync = np.array([first == "hsync" for first, *_ in plan.raster] * (len(lines) // plan.lines))
    lines[np.ix_(hsync, np.arange(start, end))] = np.round(plan.blank_code)
    return lines.ravel()


def small_burst(codes, plan, rate):
    """The burst at 60 % of its amplitude."""
    lines = codes.reshape(-1, plan.samples_per_line).astype(np.float64)
    gate = np.arange(int(plan.burst_start) - 4, int(np.ceil(plan.burst_end)) + 4)
    lines[:, gate] = plan.blank_code + 0.6 * (lines[:, gate] - plan.blank_code)
    return np.round(lines).astype(codes.dtype).ravel()


# A planted fault, the chain it goes through, the rows it fails and what the
# diagnosis says of it.
@pytest.mark.parametrize("fault, chain_options, status, fails, said", [
    (short_sync, {}, 1, {"hsync", "breezeway"}, "hsync 3.8"),
    (small_burst, {}, 1, {"burst_amplitude"}, "colour killer"),
    (None, {"terminated": False}, 0, set(), "unterminated input: the sync is 2.00 x"),
    # A ladder of 45 ohm left unterminated gives 1.6 x.
    (None, {"terminated": False, "source_ohms": 45.0}, 0, set(), "unterminated input: the sync is 1.60 x"),
    # The DAC's clock 1 % fast: every line and the subcarrier with it.
    (None, {"dac_rate_hz": 1.01}, 1, {"line_rate", "subcarrier", "colour_lock", "active_line"},
     "line rate 15891.6 Hz, +1.00 % off the standard's 15734.3 Hz: outside the standard, within a set's"),
    # 5 % fast: beyond what a set's line PLL catches.
    (None, {"dac_rate_hz": 1.05}, 1, {"line_rate", "hsync"}, "beyond a set's line PLL catching range"),
])
def test_planted_faults_are_named(fault, chain_options, status, fails, said, tmp_path, capsys):
    codes, plan, rate = good_frame("ntsc-m")
    if fault is not None:
        codes = fault(codes, plan, rate)
    options = dict(chain_options)
    options["dac_rate_hz"] = rate * options.get("dac_rate_hz", 1.0)
    chain = Chain(sample_rate_hz=100e6, noise_v=0.003, **options)
    path = tmp_path / "capture.npy"
    s = standards.get("ntsc-m")
    np.save(path, chain.record(codes / plan.codes_per_volt, frames_long(plan, s, 2.1)))
    result, rows, diagnosis = checked(path, "--capture-rate", 100e6, "--standard", "ntsc-m", "--rate", rate,
                                      capsys=capsys)
    failing = {name for name, row in rows.items() if row["verdict"] is False}
    assert result == status and fails <= failing
    assert any(said in line for line in diagnosis), diagnosis


def test_the_hold_scales_a_held_sine_as_measured():
    """A sine at a quarter of the rate held for whole periods, its fundamental
    read from the staircase's spectrum at 64 points a period."""
    fine, periods = 4096, 4 * 64
    codes = np.cos(2 * np.pi * np.arange(periods) / 4 + 0.3)
    staircase = np.repeat(codes, fine)
    spectrum = np.fft.rfft(staircase) / (len(staircase) / 2)
    held = np.abs(spectrum[periods // 4])
    assert hold.gain(1.0, 4.0) == pytest.approx(held, rel=1e-6)
    assert held == pytest.approx(0.9003, abs=1e-4)


@pytest.mark.parametrize("compensate, dac_rate, burst_verdict", [
    (False, None, False),   # the held burst, less what the filter takes, against the standard's
    (False, True, True),    # judged against what the hold gives at the DAC's rate
    (True, None, True),     # lifted by the generator: the set sees the standard's
])
def test_the_hold_in_a_capture(compensate, dac_rate, burst_verdict, tmp_path, capsys):
    codes, plan, rate = good_frame("ntsc-m", compensate_hold=compensate)
    s = standards.get("ntsc-m")
    chain = Chain(rate, sample_rate_hz=100e6, noise_v=0.002)
    path = tmp_path / "capture.npy"
    chain.start_s = picture_line_start(plan, s)
    np.save(path, chain.record(codes / plan.codes_per_volt, 14 / float(s.line_rate_hz)))
    options = ["--capture-rate", 100e6] + (["--rate", rate] if dac_rate else [])
    _, rows, _ = checked(path, *options, capsys=capsys)
    burst = rows["burst_amplitude"]
    assert burst["value"] == pytest.approx(s.figure("burst_amplitude").nominal * chain.hold_gain(s.subcarrier_hz)
                                           * (1 / hold.gain(s.subcarrier_hz, rate) if compensate else 1), rel=0.02)
    assert burst["verdict"] is burst_verdict


def test_encode_says_what_the_hold_leaves(tmp_path, capsys):
    assert cli.main(["encode", "--standard", "pal", "-o", str(tmp_path / "f.npy"), "--format", "npy"]) == 0
    assert "the DAC's hold leaves chroma at 90.0 % and the burst at 270 mV" in capsys.readouterr().out
    assert cli.main(["encode", "--standard", "pal", "--compensate-hold", "-o", str(tmp_path / "g.npy"),
                     "--format", "npy"]) == 0
    assert "chroma at 100.0 % and the burst at 300 mV" in capsys.readouterr().out
    # The module's frame stays as the module makes it.
    assert cli.main(["encode", "--module", "--compensate-hold", "-o", str(tmp_path / "h.npy"), "--format", "npy"]) == 2
    assert "--compensate-hold is for a standard's frame, not the module's" in capsys.readouterr().err


def npy_bytes(array):
    out = io.BytesIO()
    np.save(out, array)
    return out.getvalue()


@pytest.mark.parametrize("content, options, message", [
    (b"\x01\x02" * 500, ["--capture-format", "u8"], "does not say its sample rate; give --capture-rate"),
    (b"\x01\x02\x03", ["--capture-format", "s16le", "--capture-rate", "1e8"], "are not whole s16le samples"),
    (b"Time,Ampl\nabc,def\n", [], "no rows of numbers"),
    (b"RIFF\x00\x00\x00\x00WAVEjunk\x00\x00\x00\x00", [], "no fmt or data chunk"),
    (np.zeros(5000, np.uint8).tobytes(), ["--capture-format", "u8", "--capture-rate", "1e8"], "cannot measure"),
    # S-Video is two channels: one, or samples that do not pair, are refused.
    (npy_bytes(np.zeros(5000)), ["--capture-rate", "1e8", "--signal", "svideo"],
     "it holds one channel, and S-Video is two: give luma and chroma as a stereo WAV"),
    (b"\x01\x02\x03", ["--capture-format", "u8", "--capture-rate", "1e8", "--signal", "svideo"],
     "3 samples do not pair into luma and chroma"),
    (b"Time,Ampl\n0,0.5\n1e-8,0.7\n2e-8,0.2\n", ["--signal", "svideo"], "give luma and chroma as two voltage columns"),
    (npy_bytes(np.zeros((3, 3, 500))), ["--capture-rate", "1e8"], "is neither one channel nor S-Video's two"),
])
def test_unreadable_captures_are_one_line(content, options, message, tmp_path, capsys):
    suffix = ".csv" if content.startswith(b"Time") else ".wav" if content.startswith(b"RIFF") else \
        ".npy" if content.startswith(b"\x93NUMPY") else ".bin"
    path = tmp_path / f"capture{suffix}"
    path.write_bytes(content)
    assert cli.main(["check", str(path), *options]) == 2
    captured = capsys.readouterr()
    assert captured.out == "" and captured.err.count("\n") == 1 and message in captured.err


def assert_shows_the_card(preview):
    """The colour bars' band of the preview as the test card has it, hue and all."""
    from PIL import Image

    picture = np.asarray(Image.open(preview).convert("RGB"), np.float64)
    card = pictures.test_card(picture.shape[1], picture.shape[0]).astype(np.float64)
    band = slice(picture.shape[0] // 10, picture.shape[0] // 3)
    columns = slice(picture.shape[1] // 20, -picture.shape[1] // 20)
    assert np.median(np.abs(picture[band, columns] - card[band, columns])) < 20


@pytest.mark.parametrize("options", [["--standard", "pal-m"], ["--standard", "ntsc-j", "--scan", "interlaced"]])
def test_preview_of_a_frame(options, tmp_path, capsys):
    frame, preview = tmp_path / "frame.h", tmp_path / "tv.png"
    assert cli.main(["encode", *options, "-o", str(frame)]) == 0
    capsys.readouterr()
    assert cli.main(["check", str(frame), "--preview", str(preview)]) in (0, 1)
    assert_shows_the_card(preview)


def test_preview_and_plot_of_a_capture(tmp_path, capsys):
    codes, plan, rate = good_frame("pal")
    s = standards.get("pal")
    chain = Chain(rate, sample_rate_hz=50e6, noise_v=0.003)
    path = tmp_path / "capture.npy"
    np.save(path, chain.record(codes / plan.codes_per_volt, frames_long(plan, s, 2.1)))
    preview, plot = tmp_path / "tv.png", tmp_path / "line.png"
    assert cli.main(["check", str(path), "--capture-rate", "50e6", "--preview", str(preview),
                     "--plot", str(plot)]) in (0, 1)
    capsys.readouterr()
    assert_shows_the_card(preview)
    assert plot.read_bytes().startswith(b"\x89PNG")
    short = tmp_path / "short.npy"
    np.save(short, np.load(path)[: len(np.load(path)) // 20])
    assert cli.main(["check", str(short), "--capture-rate", "50e6", "--preview", str(preview)]) == 2
    assert "--preview needs a whole frame" in capsys.readouterr().err


@pytest.mark.parametrize("clock_jitter, low, high", [(0.0, 0.0, 0.6e-9), (2e-9, 1.4e-9, 2.8e-9)])
def test_sync_jitter_follows_the_dacs_clock(clock_jitter, low, high, tmp_path, capsys):
    """The hsyncs' departure from the line grid: an edge held at a jittery
    clock edge moves with it, and an AC-coupled input's wander does not add to it."""
    codes, plan, rate = good_frame("ntsc-m")
    chain = Chain(rate, sample_rate_hz=100e6, noise_v=0.002, clock_jitter_s=clock_jitter, ac_coupling_hz=10.0,
                  terminated=False)
    path = tmp_path / "capture.npy"
    np.save(path, chain.record(codes / plan.codes_per_volt, 200 / float(standards.get("ntsc-m").line_rate_hz)))
    _, rows, _ = checked(path, "--capture-rate", 100e6, capsys=capsys)
    rms = float(rows["sync_jitter"]["note"].split("rms ")[1].split(" ns")[0]) * 1e-9
    assert low <= rms <= high and rows["sync_jitter"]["value"] >= rms
