"""`rastrum emulate rp2040`: the board code built for a header and run on the
emulated chip plays every frame as encoded, seam included, at the header's
rate; a fault planted in the board code shows in what it played or in its
register writes; what cannot be played is refused in one line."""

import json
import os
import re
import shutil
from fractions import Fraction

import numpy as np
import pytest

from conftest import run_cli
from rastrum_tools import clocks, frame_files, standards, targets
from rastrum_tools.emulate import canvas_live, rp2040, summary

# The emulator is node's, not the extension's: the sanitized run has nothing to add.
pytestmark = pytest.mark.skipif(bool(os.environ.get("RASTRUM_SANITIZED")), reason="exercises node only")


@pytest.fixture(scope="module")
def headers(tmp_path_factory):
    """Headers of the test card, written once a kind by rastrum encode."""
    folder = tmp_path_factory.mktemp("headers")
    made = {}

    def header(standard, scan, line_table, samples_per_line=None, loop="frame"):
        key = (standard, scan, line_table, samples_per_line, loop)
        if key not in made:
            path = folder / f"{standard}-{scan}{'-table' if line_table else ''}-{samples_per_line}-{loop}.h"
            done = run_cli("encode", "--standard", standard, "--scan", scan, "--loop", loop, "--target", "rp2040",
                           *(["--line-table"] if line_table else []),
                           *(["--samples-per-line", samples_per_line] if samples_per_line else []), "-o", path)
            assert done.returncode == 0, done.stderr
            made[key] = path
        return made[key]
    return header


def frame_of(path):
    return frame_files.read_frame(path).codes.astype(np.uint8)


@pytest.mark.parametrize("standard, scan, line_table, samples_per_line", [
    ("ntsc-m", "progressive", False, None), ("pal", "progressive", False, None),
    ("ntsc-m", "progressive", True, None), ("pal", "progressive", True, None),
    # Lines of 910 and 911 bytes are no whole number of words: the DMA plays
    # them in halfwords and in bytes.
    ("ntsc-m", "interlaced", True, None), ("ntsc-m", "progressive", True, 911),
])
def test_every_frame_plays_as_encoded_seam_included(headers, tmp_path, standard, scan, line_table, samples_per_line):
    header = headers(standard, scan, line_table, samples_per_line)
    played_path = tmp_path / "played.npy"
    done = run_cli("emulate", "rp2040", header, "-o", played_path)
    assert done.returncode == 0, done.stdout + done.stderr
    frame = frame_of(header)
    # Two frames back to back: the second starts where the first ended.
    np.testing.assert_array_equal(np.load(played_path), np.tile(frame, 2))
    rate = int(re.search(r"DAC_RATE_HZ (\d+)u", header.read_text()).group(1))
    assert f"Hz against the header's {rate:,} Hz (equal)" in done.stdout
    assert ", 0 underruns, TX FIFO 8 words deep" in done.stdout
    assert "every pass played equals the header's codes, seam included" in done.stdout


# NTSC-M at the RP2040's rate closes its loop over 4 frames of 262 lines:
# --frames counts passes of that whole buffer, and one pass has no seam.
@pytest.mark.parametrize("passes, says", [
    (1, "the pass played equals the header's codes (one pass: its seam not played)"),
    (2, "every pass played equals the header's codes, seam included"),
])
def test_frames_counts_passes_of_a_buffer_of_several_frames(headers, tmp_path, passes, says):
    header = headers("ntsc-m", "progressive", False, loop="sequence")
    codes = frame_of(header)
    assert len(codes) == 4 * 262 * 910
    played_path = tmp_path / "played.npy"
    done = run_cli("emulate", "rp2040", header, "--frames", passes, "-o", played_path)
    assert done.returncode == 0, done.stdout + done.stderr
    np.testing.assert_array_equal(np.load(played_path), np.tile(codes, passes))
    count = f"{passes} pass{'es' if passes > 1 else ''}"
    assert f"played {passes * len(codes):,} samples ({count} of the header's 953,680 samples, 1,048 lines)" \
        in done.stdout
    assert says in done.stdout


@pytest.mark.parametrize("kind", ["whole frame", "line table", "canvas"])
def test_a_header_is_read_once_for_its_macros_and_its_codes(headers, tmp_path, kind):
    path = tmp_path / "header.h"
    if kind == "canvas":
        assert run_cli("canvas", "--target", "rp2040", "-o", path).returncode == 0
    else:
        shutil.copy(headers("ntsc-m", "progressive", kind == "line table"), path)
        expected = frame_of(path)
    header = rp2040.read_header(path)
    path.unlink()
    # Gone once read: what the run needs came from that one read.
    if kind == "canvas":
        tables = canvas_live.read_tables(header)
        assert header.codes is None and tables.frame_lines == header.macro("FRAME_LINES") == 262
        assert tables.render(np.zeros((tables.geometry["height"], tables.geometry["width"]), np.uint8)).shape == (
            tables.geometry["lines"], header.macro("SAMPLES_PER_LINE"))
    else:
        np.testing.assert_array_equal(header.codes, expected)


@pytest.mark.parametrize("plant, line_table, shows", [
    ("DMA_HALFWORDS", False, r"pass 1 differs from the header's codes from line 0, sample [0-3] on"),
    ("SHIFT_LEFT", False, r"pass 1 differs from the header's codes from line 0, sample [0-3] on"),
    ("SLOW_REFILL", True, r" [1-9][\d,]* underruns"),
    ("PLL_UNDER_CLOCK", False, r"register check: pll_sys was reprogrammed while clk_sys ran from it"),
    ("PLL_UNDER_CLOCK", False, r"register check: PLL_SYS was reset while clk_sys ran from pll_sys"),
    ("XOSC_AFTER_PLL", True, r"register check: pll_sys was powered up before the crystal oscillator ran"),
    ("VCO_TOO_FAST", False, r"register check: pll_sys VCO at 3840 MHz is outside 750\.\.1600 MHz"),
    ("RESTART_BY_CPU", False, r"register check: the CPU restarted the DMA from code in flash"),
    ("DEFAULT_PADS", True, r"register check: GPIO 7's pad keeps drive 4 mA, slow slew"),
])
def test_a_planted_fault_is_caught(headers, plant, line_table, shows):
    path = headers("ntsc-m", "progressive", line_table)
    header = rp2040.read_header(path)
    played = rp2040.emulate(header, 1, plants=(plant,))
    lines, good = summary(played, header, 1)
    assert not good
    assert re.search(shows, "\n".join(lines)), "\n".join(lines)


def test_what_the_chip_played_checks_as_the_frame_does(headers, tmp_path):
    header = headers("pal", "progressive", True)
    played_path = tmp_path / "played.npy"
    assert run_cli("emulate", "rp2040", header, "--frames", "1", "-o", played_path).returncode == 0
    rate = re.search(r"DAC_RATE_HZ (\d+)u", header.read_text()).group(1)
    of_header = run_cli("check", header, "--json")
    of_played = run_cli("check", played_path, "--rate", rate, "--dac-bits", "8", "--json")
    assert of_played.returncode == of_header.returncode
    verdicts = lambda done: [(row["name"], row["verdict"]) for row in json.loads(done.stdout)["rows"]]
    assert verdicts(of_played) == verdicts(of_header)
    assert any(verdict for _, verdict in verdicts(of_played))


def old_whole_frame(folder, headers):
    """A whole frame at the 71.6 MHz, divider-5 setting, which flash cannot stream."""
    frame = frame_of(headers("ntsc-m", "progressive", False))
    setting = clocks.rp2040_setting(14_318_182, clocks.RP2040_RATED_SYS_HZ, "")
    assert dict(setting.registers)["PIO_CLKDIV_INT"] == 5
    data, _ = targets.target_file(frame, 910, 262, 8, float(setting.rate_hz), "rp2040", setting=setting)
    (folder / "old.h").write_bytes(data)
    return folder / "old.h"


def oversized_table(folder, headers):
    """A PAL 576i line table, more than the RP2040's SRAM holds (encode refuses to write one)."""
    read = frame_files.read_frame(headers("pal", "interlaced", False))
    spl, lines = read.samples_per_line, len(read.codes) // read.samples_per_line
    setting = clocks.rp2040_settings(4 * standards.get("pal").subcarrier_hz, from_flash=True)[0]
    target = targets.TARGETS["rp2040"]
    pairs = targets.frame_macros(target, spl, lines, 8, float(setting.rate_hz), setting)
    parts = targets.line_table_parts(read.codes.astype(np.uint16), spl, lines)
    data = targets.line_table_header(parts, target, target.layout(8), "frame", pairs, 8, spl, lines)
    (folder / "table.h").write_bytes(data)
    return folder / "table.h"


def tools_only(folder, *names):
    """A PATH folder holding just these tools."""
    folder.mkdir()
    for name in names:
        os.symlink(shutil.which(name), folder / name)
    return str(folder)


@pytest.mark.parametrize("case, says", [
    ("esp32 header", "is a --target esp32 header; rastrum emulate rp2040 plays --target rp2040"),
    ("no node", "rastrum emulate needs node, which is not on PATH"),
    ("no arm-none-eabi-gcc", "rastrum emulate needs arm-none-eabi-gcc, which is not on PATH"),
    ("no rp2040js", "rastrum emulate needs the npm package rp2040js 1.4.3; looked in"),
    ("PAL 576i table", "bytes of SRAM; the RP2040 has"),
    ("flash too slow", "flash, which streams 10.23 MB/s at this clock"),
    ("small flash", "bytes of flash, more than the 200,000 of the board (--flash-size)"),
    ("zero flash", "--flash-size must be a whole number from 1 to 4294967295, not 0"),
    ("a pipe", "not a regular file"),
])
def test_what_cannot_be_played_is_refused_in_one_line(headers, tmp_path, case, says):
    argv, env = [headers("ntsc-m", "progressive", False)], dict(os.environ)
    if case == "esp32 header":
        argv = [tmp_path / "esp32.h"]
        assert run_cli("encode", "--target", "esp32", "--line-table", "-o", argv[0]).returncode == 0
    elif case.startswith("no "):
        present = {"no node": ["arm-none-eabi-gcc"], "no arm-none-eabi-gcc": ["node"],
                   "no rp2040js": ["node", "arm-none-eabi-gcc"]}[case]
        env["PATH"] = tools_only(tmp_path / "bin", *present)
        env["RASTRUM_CACHE"] = str(tmp_path / "empty-cache")
        if case != "no rp2040js":
            env.pop("RASTRUM_CACHE")
    elif case == "PAL 576i table":
        argv = [oversized_table(tmp_path, headers)]
    elif case == "flash too slow":
        argv = [old_whole_frame(tmp_path, headers)]
    elif case in ("small flash", "zero flash"):
        argv += ["--flash-size", "200000" if case == "small flash" else "0"]
    elif case == "a pipe":
        argv = [tmp_path / "frame.h"]
        os.mkfifo(argv[0])    # read, it would never end
    done = run_cli("emulate", "rp2040", *argv, "-o", tmp_path / "played.npy", env=env)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and says in done.stderr, done.stderr
    assert not (tmp_path / "played.npy").exists()


def test_a_firmware_that_never_starts_the_pio_is_refused(headers):
    path = headers("ntsc-m", "interlaced", True)
    # Copying this table into SRAM alone takes more than a thousand cycles.
    with pytest.raises(rp2040.DidNotStart) as refused:
        rp2040.emulate(rp2040.read_header(path), 1, start_cycles=1000)
    assert refused.value.cycles == 1000


@pytest.mark.parametrize("line_table", [False, True])
def test_encode_picks_a_divider_the_rp2040_keeps_up_with(tmp_path, line_table):
    path = tmp_path / "frame.h"
    done = run_cli("encode", "--target", "rp2040", *(["--line-table"] if line_table else []), "-o", path)
    assert done.returncode == 0, done.stderr
    macros = dict(re.findall(r"#define FRAME_DATA_(\w+) (\d+)u", path.read_text()))
    assert int(macros["PIO_CLKDIV_INT"]) >= 7 and int(macros["SYS_CLOCK_HZ"]) <= 133_000_000
    # The flash's bytes a second cover the samples' at this clock.
    sys_hz = int(macros["SYS_CLOCK_HZ"])
    assert clocks.rp2040_xip_bytes_per_second(sys_hz) >= Fraction(sys_hz, int(macros["PIO_CLKDIV_INT"]))


@pytest.mark.parametrize("argv, says", [
    (("--rate", "25000000"), "a whole frame streamed from flash gives at most 19.0 MB/s at 133 MHz"),
    (("--rate", "30000000", "--overclock"), "at most 28.6 MB/s at 200 MHz"),
    (("--rate", "30000000", "--overclock", "--line-table"), "needs 210 MHz, above 200 MHz"),
])
def test_encode_refuses_a_rate_the_rp2040_cannot_keep_up_with(tmp_path, argv, says):
    done = run_cli("encode", "--target", "rp2040", *argv, "-o", tmp_path / "frame.h")
    assert done.returncode == 2 and says in done.stderr, done.stderr
