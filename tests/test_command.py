"""The `rastrum` command as a user meets it: standard frames, refusals in one
line with nothing written, output files whole, headers for boards."""

import json
import os
import pathlib
import resource
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest
from PIL import Image

import rastrum
import reference
from conftest import native_env, run_cli
from rastrum_tools import _frames, pictures
from rastrum_tools.timing import Timing


def tiny_png_header(width, height):
    """A PNG whose header claims width x height pixels, with no picture data:
    enough for a reader to learn the size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IEND", b"")


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """A folder of inputs, good and hostile, and existing files an output
    might hit; every refusal runs in it and must leave it as it was."""
    folder = tmp_path_factory.mktemp("inputs")
    Image.new("RGB", (64, 48), (200, 30, 30)).save(folder / "photo.png")
    os.link(folder / "photo.png", folder / "hard.png")
    os.symlink("photo.png", folder / "sym.png")
    (folder / "text.png").write_text("not a picture")
    (folder / "bomb.png").write_bytes(tiny_png_header(14000, 14000))
    Image.new("RGB", (640, 480)).save(folder / "wide.png")
    # A valid picture that fits Pillow's pixel limit but is 50 million rows tall.
    Image.new("L", (1, 50_000_000)).save(folder / "tall.png")
    os.mkfifo(folder / "fifo.png")
    assert run_cli("encode", "--module", "--size", "8x8", "--name", "card", "-o", folder / "frame.h").returncode == 0
    os.link(folder / "frame.h", folder / "hard.h")
    header = (folder / "frame.h").read_text()
    (folder / "bits0.h").write_text(header.replace("CARD_DAC_BITS 8u", "CARD_DAC_BITS 0u"))
    (folder / "rate0.h").write_text(header.replace("CARD_DAC_RATE_HZ 14318000u", "CARD_DAC_RATE_HZ 0u"))
    with open(folder / "huge.bin", "wb") as huge:
        huge.truncate(300 * 2**20)
    np.save(folder / "capture.npy", np.zeros(1000))  # floating point: a capture in volts
    np.savez(folder / "two.npz", luma=np.zeros(10, np.uint8), chroma=np.zeros(10, np.uint8))
    for name in ("keep.h", "keep.png", "out"):
        (folder / name).write_text("old")
    return folder


def snapshot(folder):
    """What a folder holds: every name, and each file's bytes (a large
    sparse file's size and time), a link's target, a pipe as a pipe."""
    held = {}
    for entry in os.scandir(folder):
        found = entry.stat(follow_symlinks=False)
        if entry.is_symlink():
            held[entry.name] = ("link", os.readlink(entry.path))
        elif entry.is_file(follow_symlinks=False):
            small = found.st_size < 2**24
            content = pathlib.Path(entry.path).read_bytes() if small else found.st_mtime_ns
            held[entry.name] = ("file", content, found.st_size, found.st_ino)
        else:
            held[entry.name] = ("other", found.st_mode)
    return held


LONG_NAME = "n" * 254 + ".h"
REFUSED = [
    # (arguments, start of the message after "rastrum: error: "); run in the
    # inputs' folder, {tmp} being its absolute path and {out} a new file in it.
    (["encode"], "nothing to write: give -o FILE"),
    (["encode", "-o", "{out}", "--rate", "inf"], "--rate must be a finite number of hertz above 0, not inf"),
    (["encode", "-o", "{out}", "--rate", "nan"], "--rate must be a finite number of hertz above 0, not nan"),
    (["encode", "-o", "{out}", "--rate", "0"], "--rate must be a finite number of hertz above 0, not 0"),
    (["encode", "-o", "{out}", "--rate", "-5"], "--rate must be a finite number"),
    (["encode", "-o", "{out}", "--rate", "1e300"], "--rate 1e+300 Hz is no DAC's rate: give 1 Hz to 1e+13 Hz"),
    (["encode", "-o", "{out}", "--module", "--rate", "1e10"], "a frame of 262 lines of 635560 samples is too large"),
    (["encode", "-o", "{out}", "--module", "--rate", "1e13"], "--rate 10000000000000 Hz is too high: a frame would hold more"),
    (["encode", "-o", "{out}", "--module", "--rate", "100"], "--rate 100 Hz is too low: a line would hold no sample"),
    (["encode", "-o", "{out}", "--module", "--rate", "600000"], "--rate 600000 Hz is too low: the line cannot hold"),
    (["encode", "-o", "{out}", "--module", "--rate", "700000"], "--rate 700000 Hz is too low: no picture fits"),
    (["encode", "-o", "{out}", "--rate", "fast"], "argument --rate: invalid float value: 'fast'"),
    (["encode", "-o", "{out}", "--module", "--dac-bits", "-1"], "--dac-bits -1 is out of range: below 8 bits"),
    (["encode", "-o", "{out}", "--module", "--dac-bits", "4"], "--dac-bits 4 is out of range: below 8 bits"),
    (["encode", "-o", "{out}", "--dac-bits", "17"], "--dac-bits 17 is out of range: codes are 16-bit"),
    (["encode", "-o", "{out}", "--dac-bits", "99999999999999999999"],
     "--dac-bits 99999999999999999999 is out of range: codes are 16-bit"),
    (["encode", "-o", "{out}", "--module", "--size", "99999x99999"],
     "--size 99999x99999 does not fit the picture area of 368x240 at 14318000 Hz"),
    (["encode", "-o", "{out}", "--size", "369x240"], "--size 369x240 does not fit the picture area"),
    (["encode", "-o", "{out}", "--size", "0x0"], "argument --size: size must be at least 1x1"),
    (["encode", "-o", "{out}", "--size", "big"], "argument --size: expected WIDTHxHEIGHT"),
    (["encode", "-o", "{out}", "--size", "10x10", "--no-fit"], "argument --no-fit: not allowed with argument --size"),
    (["encode", "-o", "{out}", "--line", "5"], "--line needs --waveform"),
    (["encode", "-o", "{out}", "--receiver", "pll"], "--receiver needs --preview"),
    # An option given at its default value is still given.
    (["encode", "-o", "{out}", "--receiver", "line-locked"], "--receiver needs --preview"),
    (["encode", "-o", "{out}", "--module", "--scan", "progressive"],
     "--scan is for a standard's frame, not the module's"),
    # The module's frame is one option away; what only it has implies it and is refused with --standard.
    (["encode", "-o", "{out}", "--module", "--standard", "pal"], "--module and --standard pal name two frames"),
    (["encode", "-o", "{out}", "--standard", "ntsc-m", "--format", "header"],
     "--format header is for the module's frame, which it implies: not with --standard ntsc-m"),
    (["encode", "-o", "{out}", "--standard", "pal", "--no-fit"], "--no-fit is for the module's frame"),
    (["encode", "-o", "{out}", "--waveform", "{tmp}/w.png", "--line", "262"],
     "--line 262 is not a line of the buffer: lines are 0 to 261"),
    (["encode", "-o", "{out}", "--standard", "pal", "--subcarrier", "continuous"],
     "--subcarrier is for the module's frame, which it implies: not with --standard pal"),
    (["encode", "-o", "{out}", "--module", "--waveform", "{tmp}/w.png", "--line", "262"],
     "--line 262 is not a line of the frame: lines are 0 to 261"),
    (["encode", "-o", "{out}", "--waveform", "{tmp}/w.png", "--line", "-1"], "--line -1 is not a line"),
    (["encode", "-o", "{out}", "--name", "9lives"], "--name '9lives' is not a C identifier"),
    (["encode", "-o", "{out}", "--name", "int"], "--name 'int' is not a C identifier"),
    (["encode", "-o", "{out}", "--name", "a;b"], "--name 'a;b' is not a C identifier"),
    (["encode", "-o", "{out}", "--name", "__reserved"], "--name '__reserved' is reserved for the compiler"),
    (["encode", "-o", "{out}", "--name", "_"], "--name '_' is reserved for the compiler"),
    (["encode", "-o", "{out}", "--name", "_Frame"], "--name '_Frame' is reserved for the compiler"),
    (["encode", "-o", "{out}", "--name", "frame__data"], "--name 'frame__data' is reserved for the compiler"),
    (["encode", "-o", "{out}", "--name", "uint8_t"], "--name 'uint8_t' is taken: <stdint.h>"),
    (["encode", "-o", "{out}", "--name", "int_least32_t"], "--name 'int_least32_t' is taken: <stdint.h>"),
    (["encode", "-o", "{out}", "--name", "UINT16_MAX"], "--name 'UINT16_MAX' is taken: <stdint.h>"),
    (["encode", "-o", "{out}", "--name", "main"], "--name 'main' is taken: it is the program's own function"),
    (["encode", "-o", "{out}", "--format", "bin", "--name", "card"], "--name applies to --format compact and to --target headers only"),
    (["encode", "-o", "{out}", "--format", "png"], "argument --format: invalid choice: 'png'"),
    (["encode", "-o", "{out}", "--target", "rp2040", "--format", "header"],
     "--target writes the chip's own header; --format header is the module's"),
    (["encode", "-o", "{out}", "--standard", "ntsc-m", "--target", "rp2040",
      "--samples-per-line", "911", "--loop", "frame"],
     "--target rp2040 plays whole 4-byte words; a frame of 238682 samples is not"),
    (["encode", "-o", "{out}", "--standard", "ntsc-m", "--lines", "-1"],
     "--lines must be a whole number from 1 to 4294967295, not -1"),
    (["encode", "-o", "{out}", "--standard", "ntsc-m", "--lines", "0"],
     "--lines must be a whole number from 1 to 4294967295, not 0"),
    (["encode", "-o", "{out}", "--standard", "ntsc-m", "--samples-per-line", "4294967296"],
     "--samples-per-line must be a whole number from 1 to 4294967295, not 4294967296"),
    (["encode", "-o", "{out}", "--standard", "pal", "--dac-bits", "99999999999999999999"],
     "--dac-bits 99999999999999999999 is out of range: codes are 16-bit"),
    (["encode", "-o", "{out}", "--standard", "pal", "--dac-bits", "-3"],
     "--dac-bits -3 is out of range: a DAC has at least one bit"),
    (["encode", "-o", "{out}", "--standard", "pal", "--rate", "1e-300"], "--rate 1e-300 Hz is no DAC's rate"),
    (["encode", "-o", "{out}", "--standard", "pal", "--rate", "14318070"],
     "at 14318070 Hz with 916 samples a line the subcarrier takes more than 8 frames to come back to its "
     "phase, or to within 2.5 Hz of its frequency; loop one frame instead (--loop frame)"),
    # Outputs: never an input, never twice, whatever the spelling.
    (["encode", "-o", "{out}", "--preview", "{out}"],
     "--preview {out} is the same file as -o {out}: an output never replaces an input or another output"),
    (["encode", "-o", "new.h", "--waveform", "./new.h"], "--waveform ./new.h is the same file as -o new.h"),
    (["encode", "-o", "keep.h", "--preview", "{tmp}/../{tmp.name}/keep.h"],
     "--preview {tmp}/../{tmp.name}/keep.h is the same file as -o keep.h"),
    (["encode", "-o", "frame.h", "--preview", "hard.h"], "--preview hard.h is the same file as -o frame.h"),
    (["encode", "photo.png", "-o", "photo.png"], "-o photo.png is the same file as the picture photo.png"),
    (["encode", "photo.png", "--preview", "./photo.png"],
     "--preview ./photo.png is the same file as the picture photo.png"),
    (["encode", "photo.png", "--waveform", "hard.png"], "--waveform hard.png is the same file as the picture"),
    (["encode", "photo.png", "-o", "keep.h", "--preview", "sym.png"],
     "--preview sym.png is the same file as the picture photo.png"),
    (["encode", "sym.png", "--preview", "{tmp}/photo.png"], "--preview {tmp}/photo.png is the same file as the "
                                                           "picture sym.png"),
    (["check", "frame.h", "--plot", "frame.h"], "--plot frame.h is the same file as the frame frame.h"),
    (["check", "frame.h", "--plot", "./hard.h"], "--plot ./hard.h is the same file as the frame frame.h"),
    (["check", "capture.npy", "--preview", "./capture.npy"],
     "--preview ./capture.npy is the same file as the capture capture.npy"),
    (["encode", "-o", ""], "-o needs a file name"),
    (["encode", "-o", "{out}", "--waveform", ""], "--waveform needs a file name"),
    (["encode", "--preview", "", "--standard", "pal"], "--preview needs a file name"),
    (["encode", "-o", LONG_NAME], f"-o: the file name is {len(LONG_NAME)} bytes, longer than the 255"),
    (["encode", "-o", "{out}", "--preview", "{tmp}/missing/p.png"], "--preview {tmp}/missing/p.png: no such directory"),
    (["encode", "-o", "{out}", "--waveform", "{tmp}"], "--waveform {tmp} is a directory"),
    # A device fails only when written: it is written before any file is replaced.
    (["encode", "-o", "keep.h", "--preview", "/dev/full"], "could not write /dev/full: No space left on device"),
    (["encode", "-o", "keep.h", "--waveform", "/dev/full"], "could not write /dev/full: No space left on device"),
    (["demo"], "cannot make the folder out for the demo's files: a file, not a folder"),
    # Pictures that cannot be read, or would hang or exhaust memory.
    (["encode", "{tmp}/none.png", "-o", "{out}"], "cannot read {tmp}/none.png: "),
    (["encode", "{tmp}/text.png", "-o", "{out}"], "cannot read {tmp}/text.png: "),
    (["encode", "{tmp}/bomb.png", "-o", "{out}"], "cannot read {tmp}/bomb.png: the picture is too large to decode"),
    (["encode", "tall.png", "-o", "{out}"],
     "cannot read tall.png: the picture is 1 x 50000000 pixels: at most 65535 a side"),
    (["encode", "fifo.png", "-o", "{out}"], "cannot read fifo.png: not a regular file"),
    (["encode", "{tmp}/wide.png", "-o", "{out}", "--no-fit"],
     "Picture width 640 does not fit the line at 14318000 Hz: the widest picture that fits is 379 pixels"),
    # Frames that cannot be read, or would hang or exhaust memory; rates no DAC makes.
    (["check", "fifo.png"], "cannot read fifo.png: not a regular file"),
    (["check", "/dev/zero"], "cannot read /dev/zero: not a regular file"),
    (["check", "huge.bin"], f"cannot read huge.bin: {300 * 2**20} bytes is more than a frame file holds"),
    (["check", "bits0.h"], "cannot read bits0.h: its macro DAC_BITS is '0u': a whole number from 1 to 16"),
    (["check", "rate0.h"], "cannot read rate0.h: its macro DAC_RATE_HZ is '0u'"),
    (["check", "two.npz"], "cannot read two.npz: the .npz archive holds 2 arrays (luma, chroma), not one frame"),
    (["check", "frame.h", "--rate", "9" * 300], "--rate 1e+300 Hz is no DAC's rate"),
    (["check", "frame.h", "--dac-bits", "99999999999999999999"],
     "--dac-bits must be a whole number from 1 to 16, not 99999999999999999999"),
    (["boards", "--rate", "1e-300"], "--rate 1e-300 Hz is no DAC's rate: give 1 Hz to 1e+13 Hz"),
    (["boards", "--rate", "9" * 300], "--rate 1e+300 Hz is no DAC's rate"),
    (["boards", "--rate", "0"], "--rate must be a finite number of hertz above 0, not 0"),
    (["boards", "--rate", "0 Hz"], "argument --rate: invalid float value: '0 Hz'"),
    (["encode", "--bogus"], "unrecognized arguments: --bogus"),
    (["paint"], "argument COMMAND: invalid choice: 'paint'"),
]


@pytest.mark.parametrize("args, message", REFUSED, ids=[" ".join(a)[:80] for a, _ in REFUSED])
def test_refused_command_lines(inputs, args, message):
    before = snapshot(inputs)
    fill = lambda text: text.format(tmp=inputs, out=inputs / "new.h")
    result = run_cli(*map(fill, args), cwd=inputs)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("rastrum: error: " + fill(message)), result.stderr
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr
    assert snapshot(inputs) == before


@pytest.mark.parametrize("args, limit", [
    # The frame (238420 bytes) fails half-written before the preview is formed...
    (["-o", "frame.bin", "--format", "bin", "--preview", "p.png"], 100_000),
    # ...or the preview (about 7 kB) is complete and the waveform (about 33 kB) fails.
    (["--preview", "p.png", "--waveform", "w.png"], 20_000),
])
def test_a_failing_output_leaves_every_file_as_it_was(tmp_path, args, limit):
    for name in ("frame.bin", "p.png", "w.png"):
        (tmp_path / name).write_text(f"old {name}")
    before = snapshot(tmp_path)
    # A file written beyond `limit` bytes fails (EFBIG), as on a full disk.
    result = subprocess.run([sys.executable, "-m", "rastrum_tools", "encode", *args], cwd=tmp_path,
                            capture_output=True, text=True, timeout=300,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
    assert result.returncode == 2
    assert result.stderr.startswith("rastrum: error: could not write "), result.stderr
    assert "File too large" in result.stderr and result.stderr.count("\n") == 1
    assert snapshot(tmp_path) == before


def test_an_npz_of_one_frame_is_checked_as_its_npy(tmp_path):
    assert run_cli("encode", "-o", tmp_path / "frame.npy", "--format", "npy").returncode == 0
    np.savez(tmp_path / "frame.npz", frame=np.load(tmp_path / "frame.npy"))
    tables = [run_cli("check", tmp_path / name, "--json") for name in ("frame.npy", "frame.npz")]
    assert all(table.stderr == "" for table in tables)
    rows = [json.loads(table.stdout)["rows"] for table in tables]
    assert rows[0] == rows[1] and "hsync" in [row["name"] for row in rows[0]]


def test_refusal_after_a_good_output_writes_nothing(tmp_path):
    # The header is fine, the waveform's line is not: neither file appears,
    # and an existing header keeps its content.
    header = tmp_path / "frame.h"
    header.write_text("old")
    result = run_cli("encode", "-o", header, "--waveform", tmp_path / "w.png", "--line", "900")
    assert result.returncode == 2
    assert header.read_text() == "old" and not (tmp_path / "w.png").exists()


def frame_of_command(tmp_path, *args):
    out = tmp_path / "frame.npy"
    result = run_cli("encode", "--module", *args, "-o", out, "--format", "npy")
    assert result.returncode == 0, result.stderr
    return np.load(out), result.stdout


@pytest.mark.parametrize("source, size, rate, area", [
    ((640, 480), None, 14318000.0, (368, 240)),
    ((480, 640), None, 14318000.0, (368, 240)),
    ((1920, 1080), None, 14318000.0, (368, 240)),
    ((640, 480), "256x192", 14318000.0, (368, 240)),
    ((640, 480), "368x240", 14318000.0, (368, 240)),
    ((640, 480), "2x2", 14318000.0, (368, 240)),
    ((50, 50), None, 27000000.0, (710, 240)),
    ((640, 480), "100x100", 10000000.0, (252, 240)),
])
def test_every_fitted_picture_makes_a_standard_frame(tmp_path, source, size, rate, area):
    Image.new("RGB", source, (255, 255, 255)).save(tmp_path / "white.png")
    args = [tmp_path / "white.png", "--rate", repr(rate)] + (["--size", size] if size else [])
    frame, summary = frame_of_command(tmp_path, *args)
    timing = Timing(rate)
    lines = frame.reshape(-1, timing.samples_per_line)
    assert len(lines) == 262
    assert summary.startswith(f"{area[0]}x{area[1]} picture, {timing.samples_per_line} samples per line, "
                              "262 lines")
    # The picture area is filled to the widest picture: black (47) padding,
    # never blanking (40), from the picture's start to its end.
    picture = lines[21:261, timing.picture_start:timing.picture_start + 2 * area[0]]
    assert picture.min() >= 47
    # The white picture is centred in the area, black around it where it is
    # letterboxed or pillarboxed.
    rows, samples = np.nonzero(picture == 140)
    assert abs(rows.mean() - 119.5) < 2 and abs(samples.mean() - (area[0] - 0.5)) < 4
    if size or source != (640, 480):
        assert picture[0, 0] == 47 or picture[-1, -1] == 47


def test_no_fit_says_when_the_frame_is_not_standard(tmp_path):
    Image.new("RGB", (100, 50)).save(tmp_path / "small.png")
    frame, summary = frame_of_command(tmp_path, tmp_path / "small.png", "--no-fit")
    assert len(frame) == 72 * 910
    assert "not a standard frame: 72 lines instead of 262 (--no-fit)" in summary


def codes_in(out, fmt, dac_bits):
    if fmt == "bin":
        return np.frombuffer(out.read_bytes(), "<u2" if dac_bits > 8 else "u1")
    if fmt == "npy":
        return np.load(out)
    text = out.read_text()
    body = text[text.index("{") + 1:text.index("}")]
    return np.array(body.replace("\n", "").split(","), dtype=np.uint16)


def ntsc_m_frame_of_the_card(dac_bits):
    from rastrum_tools import encode, generate
    from rastrum_tools.options import parsed

    options = encode.choose_frame(encode.options_from(parsed(encode, ["--dac-bits", str(dac_bits)])))
    options = encode.resolve_standard(options)
    return generate.make(pictures.test_card(*generate.picture_size(options)), options).codes


def module_frame_of_the_card(dac_bits):
    card = pictures.pad(pictures.test_card(368, 240), 368, 240)
    return _frames.synthesize(card, dac_bits, 14318000.0, "continuous")


@pytest.mark.parametrize("fmt, argv, expected, summary", [
    # The generator's NTSC-M frame at four times its subcarrier unless the module's is asked for.
    ("bin", [], ntsc_m_frame_of_the_card, "NTSC-M progressive: 1 frame of 262 lines, 910 samples a line"),
    ("npy", [], ntsc_m_frame_of_the_card, "NTSC-M progressive"),
    ("compact", [], ntsc_m_frame_of_the_card, "NTSC-M progressive"),
    ("header", [], module_frame_of_the_card, "910 samples per line, 262 lines, 238420 samples, continuous"),
    ("npy", ["--module"], module_frame_of_the_card, "continuous subcarrier"),
    ("npy", ["--subcarrier", "continuous"], module_frame_of_the_card, "continuous subcarrier"),
])
def test_default_frame_and_the_module_frame_one_option_away(tmp_path, fmt, argv, expected, summary):
    out = tmp_path / f"frame.{fmt}"
    result = run_cli("encode", "-o", out, "--format", fmt, "--dac-bits", "10", *argv)
    assert result.returncode == 0, result.stderr
    assert summary in result.stdout
    np.testing.assert_array_equal(codes_in(out, fmt, 10), expected(10))


def test_the_default_frame_of_a_photo_meets_every_row_of_check(tmp_path):
    from conftest import shaded_photo

    Image.fromarray(shaded_photo(480, 640)).save(tmp_path / "photo.jpg", quality=90)
    encoded = run_cli("encode", "photo.jpg", "-o", "frame.h", cwd=tmp_path)
    assert encoded.returncode == 0, encoded.stderr
    checked = run_cli("check", "frame.h", cwd=tmp_path)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert "0 of " in checked.stdout.splitlines()[0] and "rows out of tolerance" in checked.stdout


def test_line_locked_header_is_the_module_header(tmp_path):
    result = run_cli("encode", "-o", tmp_path / "f.h", "--format", "header", "--subcarrier", "line-locked")
    assert result.returncode == 0, result.stderr
    e = rastrum.Encoder(pictures.test_card(368, 240))
    e.encode()
    e.save_as_c_header(str(tmp_path / "g.h"))
    assert (tmp_path / "f.h").read_bytes() == (tmp_path / "g.h").read_bytes()


@pytest.mark.parametrize("compiler, language", [("cc", ["-std=c99"]), ("c++", ["-x", "c++", "-std=c++17"])])
def test_two_named_compact_headers_in_one_program(tmp_path, compiler, language):
    if shutil.which(compiler) is None:
        pytest.skip(f"no {compiler}")
    for name, size in (("card", "60x20"), ("logo", "30x10")):
        result = run_cli("encode", "--module", "--size", size, "--name", name, "-o", tmp_path / f"{name}.h")
        assert result.returncode == 0, result.stderr
    (tmp_path / "main.c").write_text(
        '#include <stdio.h>\n#include "card.h"\n#include "logo.h"\n#include "card.h"\n'
        "static unsigned long sum(const uint8_t *codes, uint32_t n) {\n"
        "  unsigned long s = 0; for (uint32_t i = 0; i < n; ++i) s += codes[i]; return s; }\n"
        "int main(void) {\n"
        '  printf("%u %u %u %lu %lu\\n", (unsigned)CARD_SAMPLES_PER_LINE, (unsigned)(card_len / CARD_LINES),\n'
        "         (unsigned)LOGO_DAC_BITS, sum(card, card_len), sum(logo, logo_len));\n"
        "  return 0; }\n")
    subprocess.run([compiler, *language, "-Wall", "-Wextra", "-Werror", "-o", str(tmp_path / "main"),
                    str(tmp_path / "main.c")], check=True, env=native_env())
    out = subprocess.run([str(tmp_path / "main")], capture_output=True, text=True, check=True,
                         env=native_env()).stdout.split()
    sums = [int(_frames.synthesize(pictures.pad(pictures.test_card(w, h), 368, 240),
                                   subcarrier="continuous").sum(dtype=np.int64))
            for w, h in ((60, 20), (30, 10))]
    assert out == ["910", "910", "8", *map(str, sums)]


def test_outputs_replace_existing_files_whole(tmp_path):
    preview = tmp_path / "p.png"
    preview.write_bytes(b"x" * 10_000_000)
    os.chmod(preview, 0o640)
    result = run_cli("encode", "--module", "--preview", preview, "--waveform", tmp_path / "w.png", "--line", "3")
    assert result.returncode == 0, result.stderr
    with Image.open(preview) as shown:
        assert shown.size == (312, 240)      # 368 pixels of 0.85 a square each
    assert os.stat(preview).st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["p.png", "w.png"]


@pytest.mark.parametrize("length", [250, 255])
def test_names_as_long_as_the_file_system_takes_are_written(tmp_path, length):
    # The temporary file beside it must not need a longer name than the output's.
    name = "f" * (length - 4) + ".bin"
    (tmp_path / name).write_text("old")
    result = run_cli("encode", "-o", name, "--format", "bin", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert os.listdir(tmp_path) == [name] and (tmp_path / name).stat().st_size == 262 * 910


def test_relative_paths_are_taken_from_the_working_directory(tmp_path):
    result = run_cli("encode", "-o", "frame.bin", "--format", "bin", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "frame.bin").stat().st_size == 262 * 910


def test_help_gives_every_default_and_the_version():
    text = run_cli("encode", "--help").stdout
    for fragment in ("(default: compact)", "(default: 8)", "(default: four times the standard's subcarrier; "
                     "the module's frame, 14318000)", "(default: ntsc-m)", "(default: continuous)",
                     "counted from 0", "(default: line-locked)", "(default: frame_data)"):
        assert fragment in " ".join(text.split()), fragment
    version = run_cli("--version")
    assert version.returncode == 0 and version.stdout.startswith("rastrum 0.")


@pytest.mark.parametrize("rate", [14318000.0, 13500000.0, 27000000.0, 10000000.0, 28636360.0])
def test_geometry_the_tools_read_is_the_module_frame(rate):
    timing = Timing(rate)
    model = reference.geometry(1, 8, rate)
    assert timing.samples_per_line == model["samples_per_line"]
    e = rastrum.Encoder(np.full((1, 4, 3), 255, np.uint8), 8, rate)
    e.encode()
    line = e.get_framebuffer().reshape(-1, e.get_samples_per_line())[21]
    # Sync up to hsync, blanking to the burst, the burst's first trough, and
    # white exactly where the picture starts.
    assert (line[:timing.hsync] == 0).all() and line[timing.hsync] == 40
    assert line[timing.burst_start] == 40 and line[timing.burst_start + 1] == 20
    assert line[timing.burst_start - 1] == 40 and line[timing.picture_start - 1] == 40
    assert (line[timing.picture_start:timing.picture_start + 8] == 140).all()
    assert timing.code(100) == 140 and timing.code(-40) == 0


def pattern_values(rgb):
    """Codes of a flat colour at the pattern's four positions: Y+V, Y+U, Y-V, Y-U."""
    return reference.pixel_codes(rgb, False) + reference.pixel_codes(rgb, True)


@pytest.mark.parametrize("rate", [14318000.0, 12000000.0, 13500000.0, 16000000.0, 27000000.0, 14333700.0])
def test_continuous_subcarrier_follows_the_running_sample_count(rate):
    colour = (30, 200, 90)
    picture = np.full((5, 40, 3), colour, np.uint8)
    frame = _frames.synthesize(picture, 8, rate, "continuous").astype(int)
    timing = Timing(rate)
    n = timing.samples_per_line
    burst_cycle = np.array([40, 20, 40, 60])
    chroma = np.array(pattern_values(colour))
    for line in range(9, 26):
        at = line * n + np.arange(timing.burst_start, timing.burst_start + 36)
        np.testing.assert_array_equal(frame[at], burst_cycle[at % 4])
        if 21 <= line < 26:
            at = line * n + np.arange(timing.picture_start, timing.picture_start + 80)
            np.testing.assert_array_equal(frame[at], chroma[at % 4])


@pytest.mark.parametrize("rate, note", [
    (14318000, None),
    (13500000, "no colour on a set: the frame's subcarrier is 3375000.0 Hz, NTSC-M's is 3579545.5 Hz"),
])
def test_summary_says_when_a_set_shows_no_colour(tmp_path, rate, note):
    result = run_cli("encode", "--module", "--rate", rate, "-o", tmp_path / "f.bin", "--format", "bin")
    assert result.returncode == 0, result.stderr
    assert ("no colour" in result.stdout) == (note is not None)
    if note:
        assert note in result.stdout


@pytest.mark.parametrize("standard, scan, size", [("pal", "progressive", (384, 288)),
                                                  ("ntsc-m", "interlaced", (640, 480))])
def test_standard_frame_preview(tmp_path, standard, scan, size):
    from conftest import bar_interiors, psnr

    result = run_cli("encode", "--standard", standard, "--scan", scan, "--preview", tmp_path / "p.png",
                     "--receiver", "pll")
    assert result.returncode == 0, result.stderr
    assert "pll receiver: locked, colour on" in result.stdout
    with Image.open(tmp_path / "p.png") as image:
        shown = np.asarray(image)
    assert shown.shape == (size[1], size[0], 3)
    card = pictures.test_card(*size)
    bars = slice(10, size[1] // 2 - 10), bar_interiors(size[0])
    assert psnr(shown[bars], card[bars]) > 30


@pytest.mark.parametrize("standard, scan", [("ntsc-m", "progressive"), ("pal", "interlaced"),
                                            ("pal-n", "progressive"), ("pal-m", "progressive")])
def test_waveform_of_a_standard_frame_shades_what_each_line_carries(standard, scan):
    """On every line, a shaded sync lies at the sync tip, the gap after the
    burst at blanking, and a shaded burst swings; lines without them have
    none shaded."""
    from rastrum_tools import encode, generate, waveform
    from rastrum_tools.options import parsed

    options = encode.resolve_standard(encode.choose_frame(encode.options_from(
        parsed(encode, ["--standard", standard, "--scan", scan, "--loop", "frame"]))))
    frames = generate.make(pictures.test_card(*generate.picture_size(options)), options)
    lines = frames.codes.reshape(-1, frames.samples_per_line).astype(int)
    edge = 4     # samples a sync or burst edge takes to settle at four times the subcarrier
    shaded = set()
    for number, codes in enumerate(lines):
        levels, segments = waveform.generated_line_parts(frames, number)
        parts = {label: codes[int(np.ceil(start)) + edge:int(end) - edge] for label, start, end in segments}
        shaded.update(parts)
        if "sync" in parts:
            assert np.all(abs(parts["sync"] - levels["sync tip"]) <= 1), number
        if "burst" in parts:
            assert np.ptp(parts["burst"]) > 10, number
            gap = codes[int(segments[1][2]) + edge:int(frames.layout.picture_start) - edge]
            assert abs(np.median(gap) - levels["blanking"]) <= 1, number
        if "picture" in parts:
            # The band-limited picture settles a little later than a sync edge.
            porch = codes[int(segments[-1][2]) + 2 * edge:]
            assert np.all(abs(porch - levels["blanking"]) <= 1), number
        if "picture" not in parts and "sync" in parts:
            # A line without picture holds blanking after its burst.
            assert abs(np.median(codes[len(codes) // 2:]) - levels["blanking"]) <= 1, number
    assert shaded == {"sync", "burst", "picture"}


def test_waveform_of_the_default_frame(tmp_path):
    result = run_cli("encode", "--waveform", tmp_path / "w.png", "--line", "140")
    assert result.returncode == 0, result.stderr
    with Image.open(tmp_path / "w.png") as image:
        assert image.format == "PNG" and image.size == (1100, 450)


@pytest.mark.parametrize("command, record, argv, values", [
    ("check", "CheckOptions", ["frame.h"], {"frame": "frame.h"}),
    ("check", "CheckOptions", ["cap.csv", "--capture-rate", "1e8", "--json"],
     {"frame": "cap.csv", "capture_rate": 1e8, "json": True}),
    ("boards", "BoardsOptions", [], {}),
    ("boards", "BoardsOptions", ["--standard", "pal", "--rate", "14318000"], {"standard": "pal", "rate": 14318000.0}),
    ("canvas", "CanvasOptions", ["-o", "c.h"], {"output": "c.h"}),
    # Given at their defaults, and still counted as given.
    ("canvas", "CanvasOptions", ["-o", "c.h", "--name", "canvas", "--target", "rp2040", "--size", "256x240"],
     {"output": "c.h", "name": "canvas", "target": "rp2040", "size": (256, 240)}),
])
def test_options_record_holds_what_was_given(command, record, argv, values):
    import dataclasses
    import importlib

    from rastrum_tools import options as records
    from rastrum_tools.options import parsed

    kind = getattr(records, record)
    options = kind.from_namespace(parsed(importlib.import_module(f"rastrum_tools.{command}"), argv))
    assert options == dataclasses.replace(kind(), **values, given=frozenset(values))
    assert all(options.is_given(name) for name in values)
