"""`rastrum check`: the module's frames against NTSC, faults made by editing
a good frame, every file format the project writes, and unreadable input."""

import io
import json
import pathlib

import numpy as np
import pytest

from rastrum_tools import _frames, check, cli, exports, measurement, pictures, standards, verdicts
from rastrum_tools.timing import PICTURE_ROWS, Timing
import reference_bars

RATE = 14318000.0
NTSC = standards.get("ntsc-m")
PAL = standards.get("pal")
# What the module's frame misses against NTSC, and why (README, `rastrum check`):
# its timing is rounded to whole samples of a 4.47 us sync (its 910-sample
# line, 12.7 ppm long at 14318000 Hz, is the nearest whole-sample line there),
# and its fitted picture sits after a longer back porch.
MODULE_MISSES = {
    "hsync", "serration", "broad", "breezeway",   # a 4.47 us sync, 27.3 us broad pulses
    "sync_rise",                                   # edges of one sample
    "subcarrier",                                  # rate / 4: 45 Hz under 315/88 MHz
    "picture_start", "active_line", "blanking",    # the picture after a 2.794 us back porch
}
# ...and the line-locked frame's burst, which jumps 180 degrees line to line.
LINE_LOCKED_MISSES = {"burst_pattern", "colour_lock"}
# The command's own rows: the module's subcarrier starts at the buffer's first
# sample, so line 10's SCH is -45 degrees (line-locked) or 135 (continuous).
MODULE_SCH_MISSES = {"sch_phase"}


def card_frame(rate=RATE, subcarrier="continuous"):
    timing = Timing(rate, 8)
    card = pictures.test_card(timing.widest_picture, PICTURE_ROWS)
    return _frames.synthesize(card, 8, rate, subcarrier)


def rows_checked(frame, rate=RATE, standard=NTSC, dac_bits=None):
    rows, _ = verdicts.check_rows(measurement.measure(frame, rate), standard, dac_bits)
    return {row.name: row for row in rows}


@pytest.fixture(scope="module")
def continuous():
    return card_frame()


@pytest.fixture(scope="module")
def continuous_rows(continuous):
    return rows_checked(continuous)


def failing(rows):
    return {name for name, row in rows.items() if row.verdict is False}


def test_module_frame_misses_only_what_is_known(tmp_path, capsys):
    path = tmp_path / "frame.h"
    path.write_bytes(exports.module_header(card_frame(subcarrier="line-locked")))
    assert cli.main(["check", str(path), "--json"]) == 1
    table = json.loads(capsys.readouterr().out)
    failed = {row["name"] for row in table["rows"] if row["verdict"] is False}
    assert failed == MODULE_MISSES | LINE_LOCKED_MISSES | MODULE_SCH_MISSES
    rows = {row["name"]: row for row in table["rows"]}
    assert rows["burst_pattern"]["value"] == "alternating 180"


def test_continuous_frame_locks(continuous_rows):
    assert failing(continuous_rows) == MODULE_MISSES
    lock = continuous_rows["colour_lock"]
    # rate / 4 lies under NTSC's 315/88 MHz: all the loop follows is that offset.
    assert lock.verdict and lock.value == pytest.approx(315e6 / 88 - RATE / 4, abs=0.5)
    assert continuous_rows["burst_pattern"].value == "constant"
    assert abs(continuous_rows["seam_step"].value) < 0.01


@pytest.fixture(scope="module")
def pal_576i():
    """PAL's four-frame 576i sequence, and a one-frame loop of it played four
    times: its frames 2 and 4 start on an unswitched line, as frame 1 does."""
    rate = 4 * PAL.subcarrier_hz

    def frames(loop):
        request = ("pal", "interlaced", 0, 0, rate.numerator, rate.denominator, 8, False, loop, "composite")
        card = pictures.test_card(320, _frames.standard_plan(*request).rows)
        return _frames.standard_frames(card, *request)

    return float(rate), {"sequence": frames("sequence"), "one frame four times": np.tile(frames("frame"), 4)}


@pytest.mark.parametrize("buffer, off_in", [("sequence", ""), ("one frame four times", "in frames 2, 4 of 4")])
def test_v_switch_is_checked_on_every_frame(pal_576i, buffer, off_in):
    rate, buffers = pal_576i
    row = rows_checked(buffers[buffer], rate, PAL)["v_switch"]
    assert row.verdict == (not off_in)
    assert (row.value > 0) == bool(off_in) and off_in in row.note


def lines_of(frame):
    return frame.reshape(-1, Timing(RATE).samples_per_line).copy()


def short_sync(frame):
    lines = lines_of(frame)
    hsync = Timing(RATE).hsync
    lines[9:, hsync - 14:hsync] = 40          # 14 samples: 0.98 us
    return lines.ravel()


def short_burst(frame):
    lines = lines_of(frame)
    start = Timing(RATE).burst_start
    lines[9:, start + 20:start + 36] = 40     # 5 of 9 cycles left
    return lines.ravel()


def inverted_burst(frame):
    lines = lines_of(frame)
    start = Timing(RATE).burst_start
    lines[9:, start:start + 36] = 80 - lines[9:, start:start + 36]
    return lines.ravel()


def lost_setup(frame):
    lines = lines_of(frame)
    picture = lines[21:261, Timing(RATE).picture_start:]
    picture[picture > 40] -= 7                # the picture without its 7-code setup
    return lines.ravel()


def dropped_line(frame):
    return np.delete(lines_of(frame), 100, axis=0).ravel()


FAULTS = [
    (short_sync, None, {"hsync", "breezeway"}),
    (short_burst, None, {"burst_cycles"}),
    (inverted_burst, None, {"burst_phase", "bars_hue"}),
    (lost_setup, None, {"black_level", "white_level"}),
    # A line fewer: 261 lines, and the running subcarrier half a cycle off
    # from the line that follows the gap.
    (dropped_line, None, {"lines", "field_rate", "burst_pattern"}),
    # A 27 MHz frame taken at 14.318 MHz: every duration 1.886 times long.
    (None, 27e6, {"line_period", "line_rate", "field_rate", "hsync", "equalizing", "broad", "serration",
                  "breezeway", "burst_start", "picture_start", "active_line", "blanking", "front_porch"}),
]


@pytest.mark.parametrize("edit, made_at, caught", FAULTS,
                         ids=["sync 1 us short", "burst of 5 cycles", "burst inverted", "setup lost",
                              "line dropped", "27 MHz frame at 14.318 MHz"])
def test_fault_caught_by_its_rows_only(edit, made_at, caught, continuous, continuous_rows):
    good, frame = continuous_rows, edit(continuous) if edit else card_frame(made_at)
    rows = rows_checked(frame)
    for name in caught:
        assert rows[name].verdict is False, name
        assert rows[name].value != good[name].value, name
    unrelated = {name: row.verdict for name, row in rows.items() if name not in caught}
    assert unrelated == {name: good[name].verdict for name in unrelated}


def test_fault_values(continuous):
    """The faults read as what was done."""
    assert rows_checked(short_sync(continuous))["hsync"].value == pytest.approx(50 / RATE, abs=1e-9)
    assert rows_checked(short_burst(continuous))["burst_cycles"].value == pytest.approx(5, abs=0.05)
    assert abs(measurement.wrap_degrees(rows_checked(inverted_burst(continuous))["burst_phase"].value)) < 2
    assert rows_checked(dropped_line(continuous))["lines"].value == 261


def written(frame, fmt, dac_bits, path):
    """The frame as the project writes it in each format."""
    if fmt == "header":
        path.write_bytes(exports.module_header(frame))
    elif fmt == "compact":
        path.write_text(exports.compact_header(frame, 910, 262, dac_bits, RATE, Timing(RATE, dac_bits).top_code_volts,
                                               name="card"))
    elif fmt == "bin":
        path.write_bytes(exports.raw_bytes(frame, dac_bits))
    else:
        path.write_bytes(exports.npy_bytes(frame))
    return path


@pytest.mark.parametrize("fmt, dac_bits, options", [
    ("header", 8, []), ("compact", 8, []), ("compact", 12, []), ("bin", 8, []), ("bin", 10, []),
    ("bin", 10, ["--dac-bits", "10"]), ("npy", 8, []), ("npy", 14, ["--dac-bits", "14"])])
def test_every_format_reads_back(fmt, dac_bits, options, tmp_path, capsys):
    timing = Timing(RATE, dac_bits)
    card = pictures.test_card(timing.widest_picture, PICTURE_ROWS)
    frame = _frames.synthesize(card, dac_bits, RATE, "continuous")
    path = written(frame, fmt, dac_bits, tmp_path / f"frame.{fmt}")
    from rastrum_tools import frame_files
    read = frame_files.read_frame(str(path), dac_bits if options else None)
    assert np.array_equal(read.codes, frame)
    capsys.readouterr()
    assert cli.main(["check", str(path), *options]) == 1
    out = capsys.readouterr().out
    assert f"{dac_bits}-bit module scale" in out
    assert failing(rows_checked(frame, dac_bits=dac_bits)) == MODULE_MISSES


@pytest.mark.parametrize("target, line_table, dac_bits", [
    ("esp32", False, 8), ("esp32", True, 8), ("rp2040", False, 8), ("rp2040", True, 8),
    ("generic", False, 12), ("generic", True, 12),
])
def test_board_headers_read_back_as_their_codes(target, line_table, dac_bits, continuous, tmp_path):
    from rastrum_tools import frame_files, targets

    timing = Timing(RATE, dac_bits)
    frame = continuous if dac_bits == 8 else _frames.synthesize(
        pictures.test_card(timing.widest_picture, PICTURE_ROWS), dac_bits, RATE, "continuous")
    data, _ = targets.target_file(frame, timing.samples_per_line, len(frame) // timing.samples_per_line, dac_bits,
                                  RATE, target, line_table=line_table, symbol="card")
    path = tmp_path / "board.h"
    path.write_bytes(data)
    read = frame_files.read_frame(str(path))
    assert np.array_equal(read.codes, frame)
    assert (read.rate_hz, read.dac_bits) == (RATE, dac_bits)


def npy_bytes(array):
    buffer = io.BytesIO()
    np.save(buffer, array, allow_pickle=True)
    return buffer.getvalue()


UNREADABLE = [
    ("missing.h", None, "No such file"),
    ("empty.bin", b"", "empty"),
    ("noarray.h", b"// nothing here\nint x;\n", "no array"),
    ("token.h", b"static uint16_t frame_data[3] = { 1, two, 3 };\n", "'two'"),
    ("count.h", b"static uint16_t frame_data[4] = { 1, 2, 3 };\n", "declares 4 codes but holds 3"),
    ("wide.h", b"static uint32_t frame_data[2] = { 1, 70000 };\n", "0 to 65535"),
    ("binary.h", b"\xff\xfe{\x00", "ASCII"),
    # Floating point is a capture in volts, which needs its sample rate.
    ("float.npy", npy_bytes(np.zeros(10, np.float32)), "does not say its sample rate; give --capture-rate"),
    ("object.npy", npy_bytes(np.array([None, 1], dtype=object)), "not a readable .npy"),
    ("truncated.npy", npy_bytes(np.zeros(100, np.uint8))[:-10], "not a readable .npy"),
    ("table.h", b"static const rastrum_line_table t = { 4u, 2u, 0u, 1u, t_heads, t_tails };\n",
     "the line table t has no array t_heads"),
    ("table_lines.h", b"static const uint8_t t_heads[1] = {0}; static const uint8_t t_tails[4] = {1,2,3,4};\n"
     b"static const uint16_t t_head_of_line[1] = {0}; static const uint16_t t_tail_of_line[1] = {0};\n"
     b"static const rastrum_line_table t = { 4u, 2u, 0u, 1u };\n", "does not hold 2 lines of 4 samples"),
    ("esp32.h", b'#define F_TARGET "esp32"\n#define F_DAC_BITS 8u\nstatic const uint16_t f[3] = {256, 512, 7};\n',
     "not I2S DAC words"),
    ("flat.bin", bytes([40]) * 9100, "cannot measure"),
    ("short.npy", npy_bytes(_frames.synthesize(pictures.test_card(368, 240))[:1000]), "too few lines"),
    ("noise.bin", np.random.default_rng(1).integers(0, 256, 9100, dtype=np.uint8).tobytes(), "cannot measure"),
]


@pytest.mark.parametrize("name, content, message", UNREADABLE, ids=[case[0] for case in UNREADABLE])
def test_unreadable_input_is_one_line_and_status_2(name, content, message, tmp_path, capsys):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    assert cli.main(["check", str(path)]) == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err.count("\n") == 1 and message in captured.err, captured.err


def test_plot_and_its_refusals(continuous, tmp_path, capsys):
    pytest.importorskip("matplotlib")
    path = written(continuous, "npy", 8, tmp_path / "frame.npy")
    assert cli.main(["check", str(path), "--plot", str(tmp_path / "check.png")]) == 1
    assert (tmp_path / "check.png").read_bytes().startswith(b"\x89PNG")
    capsys.readouterr()
    assert cli.main(["check", str(path), "--plot", str(tmp_path / "missing" / "check.png")]) == 2
    assert cli.main(["check", str(path), "--plot", str(tmp_path / "x.png"), "--line", "262"]) == 2
    assert capsys.readouterr().err.count("\n") == 2


def test_levels_against_the_sync_on_a_scale_of_its_own(continuous, tmp_path, capsys):
    """Another generator's codes (sync tip 3, blanking 63): no module scale
    fits, so the sync is taken as nominal and the rest read against it."""
    frame = (3 + 1.5 * continuous).round().astype(np.uint8)
    path = tmp_path / "other.npy"
    path.write_bytes(exports.npy_bytes(frame))
    assert cli.main(["check", str(path)]) == 1
    assert "levels: sync taken as nominal" in capsys.readouterr().out
    rows = rows_checked(frame)
    assert rows["sync_level"].verdict is None
    assert rows["white_level"].value == pytest.approx(rows_checked(continuous)["white_level"].value, abs=0.003)
    assert failing(rows) == MODULE_MISSES


@pytest.mark.parametrize("options, message", [
    (["--rate", "inf"], "--rate must be a finite number of hertz above 0, not inf"),
    (["--rate", "0"], "--rate must be a finite number of hertz above 0"),
    (["--dac-bits", "4"], "--dac-bits 4: the module's scale needs 8 to 16 bits"),
    (["--line", "5"], "--line needs --plot"),
])
def test_refused_options(options, message, continuous, tmp_path, capsys):
    path = tmp_path / "frame.npy"
    path.write_bytes(exports.npy_bytes(continuous))
    assert cli.main(["check", str(path), *options]) == 2
    captured = capsys.readouterr()
    assert captured.out == "" and captured.err.count("\n") == 1 and message in captured.err


def standard_card_frame(standard, black_sides=0):
    """A progressive frame of the test card at 4 x the subcarrier, its
    outer `black_sides` share of columns on each side black."""
    rows, rate = standard.progressive_rows, 4 * standard.subcarrier_hz
    card = pictures.test_card(rows * 4 // 3, rows)
    side = int(card.shape[1] * black_sides)
    if side:
        card[:, :side] = card[:, -side:] = 0
    request = (standard.name, "progressive", 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", "composite")
    return _frames.standard_frames(card, *request), _frames.standard_plan(*request), float(rate)


EDGE_ROWS = ["picture_start", "active_line", "blanking", "front_porch"]


@pytest.mark.parametrize("name, black_sides, judged", [
    ("pal", 0.0, True),
    ("pal", 0.2, None),       # black is blanking: the edges cannot be seen
    ("ntsc-j", 0.2, None),
    ("ntsc-m", 0.2, True),    # black sits on the setup, above blanking
])
def test_edges_hidden_by_black_sides_are_not_judged(name, black_sides, judged):
    standard = standards.get(name)
    frame, _, rate = standard_card_frame(standard, black_sides)
    rows = rows_checked(frame, rate, standard)
    assert [rows[row].verdict for row in EDGE_ROWS] == [judged] * 4
    if judged is None:
        assert rows["picture_start"].value > standard.figure("picture_start").nominal + 5e-6


def test_picture_into_the_back_porch_still_fails_without_setup():
    standard = standards.get("pal")
    frame, plan, rate = standard_card_frame(standard, 0.2)
    lines = frame.reshape(-1, plan.samples_per_line).copy()
    # Grey from 1.5 us before the picture's nominal start, on every picture line.
    early = int(plan.picture_start - 1.5e-6 * rate)
    picture_lines = [k for k, line in enumerate(plan.raster) if line[4] >= 0]
    lines[picture_lines, early:early + 20] = plan.blank_code + 60
    rows = rows_checked(lines.ravel(), rate, standard)
    assert rows["picture_start"].verdict is False
    assert rows["picture_start"].value == pytest.approx(standard.figure("picture_start").nominal - 1.5e-6, abs=0.1e-6)


@pytest.mark.parametrize("name, fmt, options", [
    ("ntsc-m", "compact", []),                                 # the header says it has two channels
    ("pal", "bin", ["--signal", "svideo", "--rate", "17734475"]),
])
def test_svideo_is_measured_as_the_composite_it_adds_up_to(name, fmt, options, tmp_path, capsys):
    path = tmp_path / f"sv.{fmt}"
    assert cli.main(["encode", "--standard", name, "--signal", "svideo", "-o", str(path), "--format", fmt]) == 0
    capsys.readouterr()
    status = cli.main(["check", str(path), "--standard", name, "--json", *options])
    table = json.loads(capsys.readouterr().out)
    rows = {row["name"]: row for row in table["rows"]}
    # 4fsc PAL has 1135 samples a line, 0.36 ns short of 64 us: the nearest
    # whole-sample line, which its tolerance takes.
    assert {n for n, row in rows.items() if row["verdict"] is False} == set()
    assert status == 0
    assert rows["line_period"]["verdict"] is True
    assert rows["burst_cycles"]["value"] == pytest.approx(standards.get(name).figure("burst_cycles").nominal, abs=0.2)
    assert rows["bars_hue"]["verdict"] is True


def test_svideo_of_odd_length_is_refused(tmp_path, capsys):
    path = tmp_path / "odd.npy"
    path.write_bytes(exports.npy_bytes(np.zeros(9101, np.uint16)))
    assert cli.main(["check", str(path), "--signal", "svideo"]) == 2
    assert "do not pair into luma and chroma" in capsys.readouterr().err


@pytest.mark.parametrize("name, options", [
    ("ntsc-m", []), ("ntsc-j", []), ("pal", []), ("pal-m", []), ("pal-n", ["--scan", "interlaced"]),
    ("pal-60", []), ("ntsc-j", ["--scan", "interlaced"]), ("pal", ["--signal", "svideo"]),
])
def test_the_standard_is_recognised_from_the_samples(name, options, tmp_path, capsys):
    path = tmp_path / "frame.h"
    assert cli.main(["encode", "--standard", name, *options, "-o", str(path)]) == 0
    capsys.readouterr()
    cli.main(["check", str(path), "--json"])
    assert json.loads(capsys.readouterr().out)["standard"] == name


@pytest.mark.parametrize("rate, why", [
    (RATE, ", a 3579500 Hz burst"),
    # rate / 4 at 13.5 MHz: no standard's subcarrier.
    (13.5e6, "; no subcarrier of theirs within 20000 Hz of the burst's 3375000 Hz"),
])
def test_the_modules_frame_is_taken_as_ntsc_m(rate, why, tmp_path, capsys):
    path = tmp_path / "frame.h"
    assert cli.main(["encode", "--module", "--rate", str(rate), "-o", str(path)]) == 0
    capsys.readouterr()
    cli.main(["check", str(path)])
    out = capsys.readouterr().out
    assert f"against NTSC-M (ntsc-m; recognised from 262 lines a field{why}, black on a setup " \
           "under the colour bars)" in out


@pytest.mark.parametrize("options, top_code_mv", [
    (["--standard", "pal", "--full-scale"], 1233),
    (["--standard", "pal-60", "--dac-bits", "5"], 1233),          # below 8 bits: full scale
    (["--standard", "ntsc-m", "--dac-bits", "12", "--full-scale"], 1220),
])
def test_levels_read_at_the_headers_top_code_voltage(options, top_code_mv, tmp_path, capsys):
    path = tmp_path / "frame.h"
    assert cli.main(["encode", *options, "-o", str(path)]) == 0
    assert f"_TOP_CODE_MV {top_code_mv}u" in path.read_text()
    capsys.readouterr()
    cli.main(["check", str(path), "--json"])
    table = json.loads(capsys.readouterr().out)
    assert table["levels"].endswith(f"{top_code_mv} mV at the top code")
    rows = {row["name"]: row for row in table["rows"]}
    for name in ("sync_level", "burst_amplitude", "black_level"):
        assert rows[name]["verdict"] is True, rows[name]


# Real photographs, from Debian's python3-skimage data (read by path): portrait
# and landscape, dim and bright, colour and grey.
PHOTO_FOLDER = pathlib.Path("/usr/lib/python3/dist-packages/skimage/data")
PHOTOS = ["coffee.png", "rocket.jpg", "motorcycle_left.png", "chelsea.png", "hubble_deep_field.jpg",
          "retina.jpg", "astronaut.png", "phantom.png", "text.png"]
STANDARD_SCANS = [(name, scan) for name in standards.NAMES for scan in ("progressive", "interlaced")]


@pytest.mark.parametrize("name, scan, photo", [
    (name, scan, PHOTOS[(2 * k + j) % len(PHOTOS)]) for k, (name, scan) in enumerate(STANDARD_SCANS) for j in (0, 1)])
def test_the_tools_own_frames_of_photos_pass(name, scan, photo, tmp_path, capsys):
    if not PHOTO_FOLDER.is_dir():
        pytest.skip(f"no {PHOTO_FOLDER} (Debian's python3-skimage)")
    path = tmp_path / "frame.h"
    assert cli.main(["encode", str(PHOTO_FOLDER / photo), "--standard", name, "--scan", scan, "-o", str(path)]) == 0
    capsys.readouterr()
    status = cli.main(["check", str(path), "--json"])
    table = json.loads(capsys.readouterr().out)
    assert [row["name"] for row in table["rows"] if row["verdict"] is False] == []
    assert status == 0 and table["standard"] == name


def checked_bars(name, bars, tmp_path, capsys, *options):
    """Status and rows of `rastrum check` on reference bars written as
    another generator's 16-bit .bin, read without --dac-bits."""
    codes, rate = reference_bars.frame(name, bars)
    path = tmp_path / "bars.bin"
    path.write_bytes(codes.tobytes())
    capsys.readouterr()
    status = cli.main(["check", str(path), "--rate", repr(rate), "--json", *options])
    table = json.loads(capsys.readouterr().out)
    return status, table["standard"], {row["name"]: row for row in table["rows"]}


Bars = reference_bars.Bars


@pytest.mark.parametrize("name, bars, amount", [
    *[(name, Bars(amount=0.75), 75) for name in reference_bars.RASTERS],
    *[(name, Bars(amount=1.0), 100) for name in ("ntsc-m", "ntsc-j", "pal", "pal-60")],
    # Eight columns, black last: on a setup, and at blanking.
    ("ntsc-m", Bars(columns=8), 75), ("pal-m", Bars(columns=8), 75), ("pal", Bars(columns=8), 75),
    # A test card's 100 % white bar beside 75 % colours.
    ("ntsc-m", Bars(white=1.0), 75), ("pal", Bars(white=1.0), 75),
])
def test_reference_bars_pass_as_their_own_standard(name, bars, amount, tmp_path, capsys):
    status, standard, rows = checked_bars(name, bars, tmp_path, capsys)
    assert [n for n, row in rows.items() if row["verdict"] is False] == []
    assert (status, standard) == (0, name)
    assert rows["bars_saturation"]["note"].startswith(f"{amount} % bars")
    assert rows["white_level"]["verdict"] and rows["black_level"]["verdict"]
    assert rows["picture_start"]["verdict"] and rows["bars_hue"]["verdict"]


@pytest.mark.parametrize("name, bars, caught, options", [
    ("ntsc-m", Bars(amount=1.0, clip=0.9), {"white_level"}, []),
    ("ntsc-m", Bars(setup_lost=True), {"black_level"}, ["--standard", "ntsc-m"]),
    ("ntsc-m", Bars(shift=0.5e-6), {"picture_start", "front_porch"}, []),
    ("pal", Bars(shift=0.5e-6), {"picture_start", "front_porch"}, []),
    ("ntsc-m", Bars(hue_error=10), {"bars_hue"}, []),
    ("pal-m", Bars(hue_error=10), {"bars_hue"}, []),
], ids=["white clipped", "setup lost", "window 0.5 us late, NTSC", "window 0.5 us late, PAL",
        "hue 10 degrees, NTSC", "hue 10 degrees, PAL-M"])
def test_faults_planted_in_the_bars_fail(name, bars, caught, options, tmp_path, capsys):
    status, _, rows = checked_bars(name, bars, tmp_path, capsys, *options)
    assert status == 1
    assert caught <= {n for n, row in rows.items() if row["verdict"] is False}


def test_a_5_bit_ladder_is_judged_within_half_its_code(tmp_path, capsys):
    path = tmp_path / "ladder.h"
    assert cli.main(["encode", "--standard", "pal-60", "--dac-bits", "5", "-o", str(path)]) == 0
    capsys.readouterr()
    assert cli.main(["check", str(path), "--json"]) == 0
    rows = {row["name"]: row for row in json.loads(capsys.readouterr().out)["rows"]}
    half_code = 1.233 / 31 / 2
    white = standards.get("pal-60").figure("white_level")
    assert rows["white_level"]["minus"] == pytest.approx(white.minus + half_code, rel=1e-3)
    assert rows["white_level"]["verdict"] is True


def test_svideo_read_as_composite_gets_a_hint(tmp_path, capsys):
    path = tmp_path / "sv.npy"
    assert cli.main(["encode", "--standard", "ntsc-m", "--signal", "svideo", "-o", str(path), "--format", "npy"]) == 0
    capsys.readouterr()
    assert cli.main(["check", str(path)]) == 2
    error = capsys.readouterr().err
    assert error.count("\n") == 1 and error.endswith("give --signal svideo\n")


def test_the_576i_plot_stays_within_the_buffer(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    standard = standards.get("pal")
    rate = 4 * standard.subcarrier_hz
    request = ("pal", "interlaced", 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", "composite")
    plan = _frames.standard_plan(*request)
    codes = _frames.standard_frames(pictures.test_card(384, plan.rows), *request)
    m = measurement.measure(codes, float(rate))
    figures = []
    monkeypatch.setattr(check.outputs, "png_of_figure", lambda figure: figures.append(figure) or b"")
    check.plot_check(codes, m, None)
    interval, line = figures[0].axes
    shown = interval.lines[0].get_xdata()
    assert -m.lines < shown.min() and shown.max() <= m.lines
    assert line.get_title().startswith(f"line {int(m.picture.lines[m.picture.lines < 312][144])}:")


@pytest.mark.parametrize("standard", ["pal", "pal-60"])
def test_the_subcarrier_is_read_right_at_a_board_rate(standard, tmp_path, capsys):
    # The RP2040's 124.2 MHz / 7: the bursts' first estimate of their
    # frequency lies over an eighth of the line rate off there.
    path = tmp_path / "f.npy"
    assert cli.main(["encode", "--standard", standard, "--rate", repr(124_200_000 / 7), "--loop", "frame",
                     "--format", "npy", "-o", str(path)]) == 0
    capsys.readouterr()
    cli.main(["check", str(path), "--rate", repr(124_200_000 / 7), "--json"])
    rows = {row["name"]: row for row in json.loads(capsys.readouterr().out)["rows"]}
    assert rows["subcarrier"]["verdict"] is True, rows["subcarrier"]
    assert rows["burst_pattern"]["value"] == "swinging +-90"
