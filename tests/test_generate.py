"""The generator for every standard, measured from its samples against each
standard's own figures and tolerances."""

import os
import warnings
import functools
from fractions import Fraction

import numpy as np
import pytest

from rastrum_tools import _frames, encode, generate, pictures, standards
from rastrum_tools.errors import UsageError
from rastrum_tools.options import EncodeOptions, parsed
from rastrum_tools.measurement import measure
from conftest import BAR_HUES_DEGREES, run_cli

# Four times each standard's subcarrier, the rate most boards aim at.
FOUR_FSC = {name: float(4 * standards.get(name).subcarrier_hz) for name in standards.NAMES}
CASES = [(name, scan) for name in standards.NAMES for scan in ("progressive", "interlaced")]
# 13.5 MHz (the studio rate) and a rate an ESP32's audio PLL makes.
OTHER_RATES = [13_500_000.0, 17_734_477.0]


def options(standard="ntsc-m", scan="progressive", rate=None, **changes):
    values = dict(standard=standard, scan=scan, lines=None, samples_per_line=None, loop="sequence",
                  signal="composite", full_scale=False, dac_bits=8,
                  rate=FOUR_FSC[standard] if rate is None else rate)
    values.update(changes)
    return EncodeOptions(**values)


def card(args, saturation=0.6):
    # Saturated blue dips below blanking by more than half the sync in PAL;
    # the measurements' sync slicer takes that for sync, so the bars are softened.
    width, height = generate.picture_size(args)
    return (pictures.test_card(width, height) * saturation).astype(np.uint8)


@functools.cache
def made(standard, scan, rate=None, loop="sequence", samples_per_line=None):
    args = options(standard, scan, rate, loop=loop, samples_per_line=samples_per_line)
    frames = generate.make(card(args), args)
    return frames, measure(frames.codes, float(frames.rate_hz))


def check(figure, value):
    assert figure.within(value), f"{value} outside {figure}"


@pytest.mark.parametrize("standard, scan", CASES)
def test_timing_and_levels_within_the_standard(standard, scan):
    frames, m = made(standard, scan)
    s = standards.get(standard)
    assert m.lines == frames.lines * frames.frames
    assert m.vertical.interlaced == (scan == "interlaced")
    # The line is whole samples at the rate, exactly.
    assert m.line_period == pytest.approx(frames.samples_per_line / float(frames.rate_hz), rel=1e-9)
    for name, values in [("hsync", m.hsync_widths), ("equalizing", m.equalizing_widths),
                         ("broad", m.broad_widths), ("serration", m.serrations),
                         ("burst_start", m.bursts.start), ("burst_cycles", m.bursts.cycles)]:
        assert len(values), name
        check(s.figure(name), float(np.min(values)))
        check(s.figure(name), float(np.max(values)))
    check(s.figure("sync_rise"), m.sync_rise)
    check(s.figure("front_porch"), m.picture.front_porch)
    check(s.figure("picture_start"), m.picture.start)
    k = frames.codes_per_volt
    check(s.figure("sync_level"), (m.levels.sync_tip - m.levels.blanking) / k)
    check(s.figure("black_level"), (m.picture.black - m.levels.blanking) / k)
    check(s.figure("burst_amplitude"), float(np.median(m.bursts.amplitude)) / k)


@pytest.mark.parametrize("standard, scan", CASES)
def test_subcarrier_exact_over_the_buffer_and_seamless(standard, scan):
    frames, m = made(standard, scan)
    assert m.subcarrier.frequency_hz == pytest.approx(float(standards.get(standard).subcarrier_hz), abs=0.05)
    assert frames.seam_phase_cycles == 0
    assert abs(m.subcarrier.seam_step) < 0.5


@pytest.mark.parametrize("standard", standards.NAMES)
def test_burst_phase_against_the_colour_system(standard):
    frames, m = made(standard, "progressive")
    switch = m.subcarrier.switch
    if standards.get(standard).colour_system == "pal":
        # +-135 degrees, swinging line by line with the V-switch.
        assert m.subcarrier.pattern == "swinging +-90"
        lines = m.bursts.lines
        neighbours = np.diff(lines) == 1
        assert np.all(switch[1:][neighbours] == -switch[:-1][neighbours])
    else:
        assert m.subcarrier.pattern == "constant"


@pytest.mark.parametrize("standard", standards.NAMES)
def test_bars_hue_on_the_vectorscope_graticule(standard):
    _, m = made(standard, "progressive")
    by_name = {bar.name: bar for bar in m.bars}
    for name, expected in BAR_HUES_DEGREES.items():
        assert abs((by_name[name].hue - expected + 180) % 360 - 180) < 1.5, name


@pytest.mark.parametrize("standard, rate", [(name, rate) for name in ("ntsc-m", "pal") for rate in OTHER_RATES])
def test_true_subcarrier_at_other_rates(standard, rate):
    frames, m = made(standard, "progressive", rate, loop="frame")
    # Measured from burst to burst within the buffer, to the precision one
    # frame of 8-bit bursts gives.
    assert m.subcarrier.frequency_hz == pytest.approx(float(standards.get(standard).subcarrier_hz), abs=0.3)
    assert m.subcarrier.seam_step == pytest.approx(frames.seam_phase_cycles * 360, abs=1.0)


def test_4fsc_ntsc_picture_falls_on_the_modules_pattern():
    # At 4fsc the subcarrier's phase at sample n is a whole number of quarter
    # turns from the reference line's sync edge r, as the continuous frame's
    # pattern: luma + V, + U, - V, - U from every sample a multiple of 4 after r.
    args = options("ntsc-m", "progressive")
    picture = np.full((240, 320, 3), (191, 0, 0), np.uint8)
    frames = generate.make(picture, args)
    codes = frames.codes.astype(int)
    reference = (frames.standard.sch_line - 1) * 910 + frames.layout.sync_offset
    for line in (100, 101):
        first = line * 910 + 400
        first += int(reference - first) % 4
        group = codes[first:first + 400].reshape(-1, 4)
        assert np.all(group == group[0])
        # Red: V large and positive, U small and negative.
        assert group[0].argmax() == 0 and group[0].argmin() == 2 and group[0][1] < group[0][3]


@pytest.mark.parametrize("standard, scan, frames_needed", [
    ("ntsc-m", "interlaced", 2), ("ntsc-m", "progressive", 1), ("pal", "interlaced", 4),
    ("pal", "progressive", 1), ("pal-m", "interlaced", 4), ("pal-n", "interlaced", 4)])
def test_loop_length(standard, scan, frames_needed):
    _, layout = generate.plan(options(standard, scan))
    assert layout.frames == frames_needed


def test_loop_frame_reports_its_seam():
    args = options("ntsc-m", lines=263, samples_per_line=911, loop="frame")
    frames = generate.make(card(args), args)
    m = measure(frames.codes, args.rate)
    assert frames.frames == 1
    # 263 x 911 quarter cycles: a quarter cycle over, so the seam steps a quarter less.
    assert frames.seam_phase_cycles == pytest.approx(-0.25)
    assert m.subcarrier.seam_step == pytest.approx(-90, abs=1.0)
    assert any("jumps -90.0 degrees" in note for note in frames.notes())


@pytest.mark.parametrize("standard, samples_per_line", [("ntsc-m", 912), ("pal", 1136)])
def test_board_line_lengths(standard, samples_per_line):
    args = options(standard, "progressive", rate=14_318_180.0 if standard == "ntsc-m" else 17_734_475.0,
                   samples_per_line=samples_per_line, loop="frame")
    _, layout = generate.plan(args)
    assert layout.samples_per_line == samples_per_line


def test_interlaced_raster_follows_the_field_structure():
    raster = generate.plan(options("ntsc-m", "interlaced"))[1].raster
    line = lambda n: raster[n - 1][:4]
    assert line(4) == ("broad", False, "broad", False)
    assert line(263) == ("hsync", True, "equalizing", False)
    assert line(266) == ("equalizing", False, "broad", False)
    assert line(272) == ("equalizing", False, "none", False)
    assert line(283) == ("hsync", False, "none", True)
    raster = generate.plan(options("pal", "interlaced"))[1].raster
    assert line(3) == ("broad", False, "equalizing", False)
    assert line(23) == ("hsync", False, "none", True)
    assert line(313) == ("equalizing", False, "broad", False)
    assert line(623) == ("hsync", True, "equalizing", False)
    rows = sorted(r[4] for r in raster if r[4] >= 0)
    assert rows == list(range(576))


def test_pal_bursts_follow_the_bruch_sequence():
    _, m = made("pal", "interlaced")
    with_burst = set(m.bursts.lines.tolist())
    # First line with a burst in each of the four fields (1-based lines).
    firsts = []
    for start in (0, 312, 625, 937):
        firsts.append(next(n for n in range(start, start + 30) if n in with_burst) + 1)
    assert firsts == [7, 319, 625 + 6, 625 + 320]


def test_svideo_channels_add_up_to_the_composite_frame():
    args = options("pal", "progressive")
    composite = generate.make(card(args), args).codes.astype(int)
    svideo = generate.make(card(args), options("pal", "progressive", signal="svideo"))
    luma, chroma = svideo.codes[0::2].astype(int), svideo.codes[1::2].astype(int)
    assert svideo.channels == 2 and len(luma) == len(composite)
    assert np.abs(luma + chroma - 2 ** 7 - composite).max() <= 1
    assert chroma.min() < 2 ** 7 < chroma.max()


SAME_CODES_CASES = [
    ("ntsc-m", "progressive", 4 * standards.get("ntsc-m").subcarrier_hz, 320, "composite", "sequence"),
    ("pal", "interlaced", Fraction(13_500_000), 768, "composite", "sequence"),
    # Wider than the line has samples: neighbouring samples' pixels lie far apart.
    ("pal-m", "progressive", Fraction(17_734_477), 1500, "svideo", "frame"),
]


@pytest.mark.parametrize("path, runs_here", _frames.vector_paths(), ids=lambda v: str(v))
@pytest.mark.parametrize("threads", [1, 3, 0])
@pytest.mark.parametrize("standard, scan, rate, width, signal, loop", SAME_CODES_CASES)
def test_every_vector_path_and_thread_count_makes_the_same_codes(path, runs_here, threads, standard, scan, rate,
                                                                  width, signal, loop):
    if not runs_here:
        pytest.skip(f"this processor cannot run the {path} path; the others are compared")
    args = options(standard, scan, float(rate), signal=signal, loop=loop)
    rows = standards.get(standard).picture_rows(scan)
    picture = np.random.default_rng(5).integers(0, 256, (rows, width, 3), dtype=np.uint8)
    request = generate._request(args, rate)
    reference = _frames.standard_frames(picture, *request, vector_path="baseline", threads=1)
    codes = _frames.standard_frames(picture, *request, vector_path=path, threads=threads)
    assert np.array_equal(codes, reference)


def test_an_unknown_vector_path_is_refused():
    args = options("ntsc-m", "progressive")
    request = generate._request(args, 4 * standards.get("ntsc-m").subcarrier_hz)
    with pytest.raises(ValueError, match="no vector path named 'sse9'"):
        _frames.standard_frames(np.zeros((240, 320, 3), np.uint8), *request, vector_path="sse9")


@pytest.mark.parametrize("bits, full_scale, top_volts", [
    (8, False, 255 / 140), (10, False, 1023 / 700), (16, False, 65535 / (140 * 383)),
    (3, False, None), (4, True, None), (6, True, None), (8, True, None)])
def test_dac_mapping(bits, full_scale, top_volts):
    args = options("ntsc-m", "progressive", dac_bits=bits, full_scale=full_scale)
    frames = generate.make(card(args, 1.0), args)
    s = standards.get("ntsc-m")
    if top_volts is None:
        # Full scale: sync tip to code 0, the standard's peak level to the top code.
        top_volts = s.figure("peak_level").nominal - s.figure("sync_level").nominal
    assert frames.full_scale_volts == pytest.approx(top_volts)
    assert frames.codes.min() == 0 and frames.codes.max() <= 2 ** bits - 1
    # Blanking (line 15, between sync and the next) is the code nearest to its level, not truncated.
    blanking = -s.figure("sync_level").nominal * frames.codes_per_volt
    assert frames.codes.reshape(262, -1)[15, 600] == round(blanking)


@pytest.mark.parametrize("argv, message", [
    (["--rate", "8000000"], "needs a DAC rate above"),
    (["--samples-per-line", "800"], "too short to hold"),
    (["--samples-per-line", "1200"], "too far from"),
    (["--scan", "interlaced", "--lines", "262"], "--lines is for --scan progressive"),
    (["--lines", "300"], "262 or 263 lines, not 300"),
    (["--dac-bits", "2"], "from 3 to 16 bits"),
    (["--dac-bits", "17"], "--dac-bits 17 is out of range: codes are 16-bit"),
    (["--standard", "pal", "--rate", "14318070"], "loop one frame instead \\(--loop frame\\)$"),
    (["--rate", "inf"], "finite number"),
    (["--samples-per-line", "0"], "--samples-per-line must be a whole number from 1 to 4294967295, not 0"),
    (["--rate", "1e12"], "a frame would exceed 2\\^31 codes"),
    # 88 x 103 samples a subcarrier cycle: 2 frames of 2062060-sample lines.
    (["--rate", "32445000000", "--scan", "interlaced"], "the 2 frames the loop needs would exceed 2\\^31 codes"),
])
def test_refused_in_one_line(tmp_path, argv, message):
    with pytest.raises(UsageError, match=message) as refused:
        encode.run(parsed(encode, ["--standard", "ntsc-m", "-o", str(tmp_path / "frame.h"), *argv]))
    assert not any(tmp_path.iterdir())
    assert "\n" not in str(refused.value)


def test_summary_notes():
    frames, _ = made("ntsc-m", "interlaced")
    text = "; ".join(frames.notes())
    assert "2 frames of 525 lines, 910 samples a line" in text
    assert "field rate 59.9401 Hz" in text
    assert "+0.00 Hz off the standard's" in text
    assert f"{255 / 140:.3f} V at its top code into 75 ohm" in text


def test_rate_is_taken_exactly():
    assert generate.exact_rate(4 * 315e6 / 88) == Fraction(157_500_000, 11)


@pytest.mark.parametrize("args, message", [
    (["--module", "--scan", "interlaced"], "--scan is for a standard's frame, not the module's"),
    (["--subcarrier", "line-locked", "--full-scale"], "--full-scale is for a standard's frame, not the module's"),
    (["--standard", "pal", "--no-fit", "{tmp}/x.png"], "--no-fit is for the module's frame"),
    (["--standard", "pal", "--subcarrier", "line-locked"], "--subcarrier is for the module's frame, which it implies"),
    (["--standard", "pal", "--rate", "14318070"], "at 14318070 Hz with 916 samples a line"),
    (["--standard", "ntsc-m", "--dac-bits", "2"], "the DAC must have from 3 to 16 bits"),
    (["--standard", "ntsc-m", "--scan", "interlaced", "--lines", "263"], "--lines is for --scan progressive"),
    (["--standard", "pal", "--size", "800x100"], "--size 800x100 does not fit the picture area of 384x288 of pal"),
    (["--standard", "ntsc-m", "--signal", "svideo", "--target", "esp32", "--loop", "frame"],
     "--target and --line-table lay out one DAC's codes; an S-Video frame holds two channels"),
])
def test_command_refuses_in_one_line(tmp_path, args, message):
    result = run_cli("encode", *[a.format(tmp=tmp_path) for a in args], "-o", str(tmp_path / "frame.h"))
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("rastrum: error: " + message), result.stderr
    assert result.stderr.count("\n") == 1
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("args, codes", [
    (["--standard", "ntsc-m", "--scan", "interlaced"], 2 * 525 * 910),
    (["--standard", "pal", "--signal", "svideo"], 2 * 312 * 1135),
    (["--standard", "pal-n", "--scan", "interlaced", "--loop", "frame"], 625 * 917),
])
def test_command_writes_the_buffer(tmp_path, args, codes):
    out = tmp_path / "frame.npy"
    result = run_cli("encode", *args, "-o", str(out), "--format", "npy")
    assert result.returncode == 0, result.stderr
    assert np.load(out).shape == (codes,)
    assert f"{codes} codes" in result.stdout


PAL_COLOURED = [name for name in standards.NAMES if standards.get(name).colour_system == "pal"]


@pytest.mark.parametrize("standard", PAL_COLOURED)
def test_v_switch_alternates_through_every_frame_of_the_buffer(standard):
    frames, m = made(standard, "interlaced")
    lines = np.asarray(m.bursts.lines)
    assert frames.frames > 1
    assert set(lines // frames.lines) == set(range(frames.frames))
    # The switch against the line's place in the whole buffer: one sign throughout.
    against_line = np.asarray(m.subcarrier.switch) * (-1) ** (lines % 2)
    assert np.all(against_line == against_line[0])


@functools.cache
def spectra(standard):
    """Mean amplitude spectra of the picture part of S-Video's luma and chroma
    channels for a picture of noise finer than the samples, which leaves the
    generator's filters the only thing shaping them."""
    s = standards.get(standard)
    rate = 4 * s.subcarrier_hz
    request = (standard, "progressive", 0, 0, rate.numerator, rate.denominator, 10, False, "frame", "svideo")
    plan = _frames.standard_plan(*request)
    noise = np.random.default_rng(1).integers(0, 256, (plan.rows, 2000, 3), dtype=np.uint8)
    codes = _frames.standard_frames(noise, *request).astype(float).reshape(plan.lines, -1, 2)
    picture_lines = [k for k, line in enumerate(plan.raster) if line[1] and line[3]]
    first, last = int(plan.picture_start) + 20, int(plan.picture_end) - 20
    window = np.hanning(last - first)
    segments = codes[picture_lines, first:last]
    segments = segments - segments.mean(axis=1, keepdims=True)
    amplitude = np.sqrt((np.abs(np.fft.rfft(segments * window[:, None], axis=1)) ** 2).mean(axis=0))
    return np.fft.rfftfreq(last - first, 1 / float(rate)), amplitude[:, 0], amplitude[:, 1]


@pytest.mark.parametrize("standard", ["ntsc-m", "pal"])
def test_band_limited_as_measured_from_the_spectrum(standard):
    s = standards.get(standard)
    hz, luma, chroma = spectra(standard)
    fsc, bandwidth = float(s.subcarrier_hz), s.chroma_bandwidth_hz

    def mean(amplitude, low, high):
        return amplitude[(hz >= low) & (hz < high)].mean()

    around_subcarrier = mean(chroma, fsc - 0.3e6, fsc + 0.3e6)
    # Chroma: 3 dB down at its bandwidth from the subcarrier, far down beyond.
    assert mean(chroma, fsc + bandwidth - 0.1e6, fsc + bandwidth + 0.1e6) / around_subcarrier == pytest.approx(
        2 ** -0.5, abs=0.08)
    assert mean(chroma, fsc + 2.5e6, fsc + 3.0e6) / around_subcarrier < 0.35
    # Luma: lower towards the top of the band than at its bottom.
    assert mean(luma, 6.3e6, 7.0e6) / mean(luma, 0.3e6, 1.0e6) < 0.85


def test_a_forked_child_generates_on_workers_of_its_own():
    args = options("pal", "interlaced")
    request = generate._request(args, Fraction(13_500_000))
    picture = np.random.default_rng(3).integers(0, 256, (576, 720, 3), dtype=np.uint8)
    # The parent's workers exist before the fork; the child has none of them.
    reference = _frames.standard_frames(picture, *request, threads=0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        same = np.array_equal(_frames.standard_frames(picture, *request, threads=0), reference)
        os._exit(0 if same else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
