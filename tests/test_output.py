"""The two exports: the NumPy array and the C header file."""

import os
import shutil
import struct
import subprocess
import sys

import numpy as np
import pytest

import rastrum
from conftest import native_env, run_python


def encoder(rows=1, cols=2, encode=True, value=200, dac_bits=8):
    e = rastrum.Encoder(np.full((rows, cols, 3), value, np.uint8), dac_bits)
    if encode:
        e.encode()
    return e


# --- get_framebuffer -------------------------------------------------------

def test_array_is_a_fresh_owning_copy():
    e = encoder(240, 320, encode=False)
    before = e.get_framebuffer()
    assert before.shape == (238420,) and before.dtype == np.uint16 and before.ndim == 1
    assert before.flags.owndata and before.flags.writeable and before.flags.c_contiguous
    assert before.base is None and before.strides == (2,)
    assert not before.any()
    e.encode()
    after = e.get_framebuffer()
    assert not before.any() and after.any()
    after[:] = 7
    again = e.get_framebuffer()
    assert again is not after and not (again == 7).all()
    np.testing.assert_array_equal(again, e.get_framebuffer())


def test_array_bytes_are_native_codes():
    e = encoder()
    fb = e.get_framebuffer()
    assert fb.dtype.byteorder in ("=", "<" if sys.byteorder == "little" else ">")
    # Line 0 starts with 32 codes of sync tip and then black: compare the raw
    # bytes with the codes packed by struct in native order.
    assert fb.tobytes() == struct.pack(f"={len(fb)}H", *fb.tolist())
    assert fb.tobytes()[62:66] == struct.pack("=HH", 0, 47)
    assert len(fb) == e.get_samples_per_line() * e.get_ntsc_total_lines()


def test_array_outlives_the_encoder():
    e = encoder()
    fb = e.get_framebuffer()
    expected = fb.copy()
    del e
    np.testing.assert_array_equal(fb, expected)


# --- save_as_c_header ------------------------------------------------------

def header_text(codes):
    """The header text built from its description, for comparison."""
    count = len(codes)
    body = "".join(
        ("    " if i % 8 == 0 else "") + str(int(v)) + ("," if i < count - 1 else "") + ("\n" if i % 8 == 7 else "")
        for i, v in enumerate(codes))
    return ("// Auto-generated NTSC frame data\n#include <stdint.h>\n\nstatic uint16_t frame_data["
            f"{count}] = {{\n{body}\n}};\nconst unsigned int frame_data_len = {count};\n")


@pytest.mark.parametrize("rows, encode, dac_bits", [
    (2, True, 8), (1, True, 8), (240, True, 8), (3, False, 8), (2, True, 14), (2, True, 16)])
def test_header_text_byte_for_byte(tmp_path, capfd, rows, encode, dac_bits):
    # 14 and 16 bits give codes of four and five digits, 10000 and above among them.
    e = encoder(rows, 4, encode, dac_bits=dac_bits)
    path = tmp_path / "frame.h"
    assert e.save_as_c_header(str(path)) is None
    codes = e.get_framebuffer()
    text = path.read_bytes().decode("ascii")
    assert text == header_text(codes)
    out, err = capfd.readouterr()
    assert (out, err) == (f"Saved: {path} ({len(codes)} values)\n", "")


def test_header_layout_by_count(tmp_path):
    # 23 lines of 910 = 20930 values: not a multiple of 8 (20930 = 8 x 2616 + 2).
    e = encoder(1, 2)
    e.save_as_c_header(str(tmp_path / "a.h"))
    lines = (tmp_path / "a.h").read_text().split("\n")
    assert lines[-4] == "    40,40" and lines[-3] == "};"
    # 24 lines of 910 = 21840 values: a multiple of 8, so an empty line before "};".
    e = encoder(2, 2)
    e.save_as_c_header(str(tmp_path / "b.h"))
    lines = (tmp_path / "b.h").read_text().split("\n")
    assert lines[-5] == "    40,40,40,40,40,40,40,40" and lines[-4] == "" and lines[-3] == "};"


def test_default_frame_header(tmp_path):
    e = encoder(240, 320)
    path = tmp_path / "frame.h"
    e.save_as_c_header(str(path))
    lines = path.read_text().split("\n")
    rows = [line for line in lines if line.startswith("    ")]
    assert lines[3] == "static uint16_t frame_data[238420] = {"
    assert len(rows) == 29803 and rows[-1].count(",") == 3 and not rows[-1].endswith(",")
    assert lines[lines.index(rows[-1]) + 1] == "};"
    assert lines[-2] == "const unsigned int frame_data_len = 238420;"


def test_save_replaces_a_longer_file(tmp_path):
    path = tmp_path / "frame"
    path.write_text("x" * 1_000_000)
    e = encoder()
    e.save_as_c_header(str(path))
    first = path.read_bytes()
    e.save_as_c_header(str(path))
    assert path.read_bytes() == first == header_text(e.get_framebuffer()).encode()


def test_bytes_path(tmp_path, capfd):
    path = os.fsencode(tmp_path / "b\xe9.h")
    encoder().save_as_c_header(path)
    assert os.path.exists(path)
    out, _ = capfd.readouterr()
    assert out.encode("utf-8", "surrogateescape") == b"Saved: " + path + b" (20930 values)\n"


@pytest.mark.parametrize("name", ["missing/frame.h", "", "."])
def test_file_that_cannot_be_created(tmp_path, capfd, name):
    path = str(tmp_path / name) if name else ""
    assert encoder().save_as_c_header(path) is None
    out, err = capfd.readouterr()
    assert (out, err) == ("", f"Failed to create {path}\n")
    assert not (tmp_path / "missing").exists()


def test_path_with_nul_is_not_truncated(tmp_path, capfd):
    path = str(tmp_path / "a.h") + "\0.txt"
    encoder().save_as_c_header(path)
    out, err = capfd.readouterr()
    assert out == "" and err == f"Failed to create {path}\n"
    assert list(tmp_path.iterdir()) == []


def test_write_failure_is_reported_not_saved(capfd):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    encoder(240, 320).save_as_c_header("/dev/full")
    out, err = capfd.readouterr()
    assert (out, err) == ("", "Failed to write /dev/full\n")
    assert os.path.exists("/dev/full")


def test_a_half_written_header_is_removed(tmp_path):
    # A regular file that takes the first bytes and then no more (beyond the
    # process's file-size limit, as on a full disk) is not left half-written.
    path = tmp_path / "frame.h"
    result = run_python("""
        import resource, sys
        import numpy as np, rastrum
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        e = rastrum.Encoder(np.zeros((240, 320, 3), np.uint8))
        e.encode()
        e.save_as_c_header(sys.argv[1])
    """, str(path))
    assert (result.returncode, result.stdout, result.stderr) == (0, "", f"Failed to write {path}\n")
    assert list(tmp_path.iterdir()) == []


def test_header_compiles_and_matches(tmp_path, rng):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    picture = rng.integers(0, 256, (16, 40, 3), dtype=np.uint8)
    e = rastrum.Encoder(picture)
    e.encode()
    e.save_as_c_header(str(tmp_path / "frame.h"))
    (tmp_path / "main.c").write_text(
        '#include <stdio.h>\n#include "frame.h"\n'
        "int main(void) { unsigned long long sum = 0;\n"
        "  for (unsigned int i = 0; i < frame_data_len; ++i) sum = sum * 31u + frame_data[i];\n"
        '  printf("%u %llu\\n", frame_data_len, sum); return 0; }\n')
    subprocess.run([cc, "-std=c99", "-Wall", "-Werror", "-o", str(tmp_path / "main"), str(tmp_path / "main.c")],
                   check=True, env=native_env())
    out = subprocess.run([str(tmp_path / "main")], capture_output=True, text=True, check=True, env=native_env()).stdout
    fb = e.get_framebuffer()
    checksum = 0
    for v in fb.tolist():
        checksum = (checksum * 31 + v) % 2 ** 64
    assert out.split() == [str(len(fb)), str(checksum)]


# --- the tools' headers, from the native writer --------------------------------------

HEADERS = os.path.join(os.path.dirname(__file__), "data", "headers")


def small_frames():
    """Eight 12-sample lines, some repeated and one sharing another's head, at 8 and 10 bits."""
    rng = np.random.default_rng(20)
    lines = [rng.integers(0, 256, 12) for _ in range(3)]
    frame8 = np.concatenate([lines[k] for k in (0, 0, 1, 0, 2, 2, 1, 0)]).astype(np.uint16)
    frame8[4 * 12:4 * 12 + 4] = frame8[:4]
    return frame8, (frame8 * 3 + 7) % 1024


def board_clock(name):
    from fractions import Fraction

    from rastrum_tools import clocks

    four_fsc = 4 * Fraction(315_000_000, 88)
    return clocks.esp32_settings(four_fsc)[0] if name == "esp32" else clocks.rp2040_settings(four_fsc)[0]


def compact(frame, *args):
    from rastrum_tools import exports

    return exports.compact_header(frame, 12, 8, *args).encode("ascii")


def board(frame, dac_bits, target, clock=None, **options):
    from rastrum_tools import targets

    setting = board_clock(clock) if clock else None
    rate = float(setting.rate_hz) if setting else 1e6
    return targets.target_file(frame, 12, 8, dac_bits, rate, target, setting=setting, **options)[0]


# Each header kind as the tools wrote it before the native writer (the
# files), and the call that writes it now.
HEADER_CASES = {
    "compact_8bit.h": lambda f8, f10: compact(f8, 8, 14318180.4, 1.8214, "frame_data", 1),
    "compact_10bit_svideo.h": lambda f8, f10: compact(f10, 10, 17734475.0, 1.2333, "card", 2),
    "esp32_frame.h": lambda f8, f10: board(f8, 8, "esp32", "esp32"),
    "rp2040_line_table.h": lambda f8, f10: board(f8, 8, "rp2040", "rp2040", line_table=True, symbol="card"),
    "stm32_dac12_frame.h": lambda f8, f10: board(f10, 10, "stm32-dac12"),
    "generic_16bit_line_table.h": lambda f8, f10: board(f10, 10, "generic", line_table=True),
    "stm32_gpio_frame.h": lambda f8, f10: board(f8, 8, "stm32-gpio", symbol="pic"),
}


@pytest.mark.parametrize("name", HEADER_CASES)
def test_every_header_kind_is_byte_for_byte_as_before(name):
    with open(os.path.join(HEADERS, name), "rb") as kept:
        assert HEADER_CASES[name](*small_frames()) == kept.read()


def test_an_empty_compact_header_is_as_before():
    from rastrum_tools import exports

    text = exports.compact_header(np.zeros(0, np.uint16), 12, 0, 8, 1e6, 1.0, "none", 1)
    with open(os.path.join(HEADERS, "compact_empty.h")) as kept:
        assert text == kept.read()


def board_rows(values):
    """A board header's array body as Python writes it: 24 values a row."""
    text = [str(int(v)) for v in values]
    return ",\n    ".join(",".join(text[i:i + 24]) for i in range(0, len(text), 24))


# Values either side of the digit table's end, the widest of each type and,
# repeated, enough text to fill the writer's block many times over.
EDGES = [0, 9, 10, 99, 100, 999, 1000, 9998, 9999, 10000, 10001, 65535, 99999, 100000]


@pytest.mark.parametrize("values, dtype", [
    (EDGES + [2**32 - 1] + list(range(9990, 10010)) * 900, np.uint32),
    (EDGES + [-1, -9999, -10000, -(2**63), 2**63 - 1] * 700, np.int64),
])
def test_board_header_numbers_read_as_written(values, dtype):
    from rastrum_tools import _frames

    array = np.array(values, dtype)
    if dtype == np.uint32:
        text = _frames.board_frame_header_text("t", "t", [], "uint32_t", array)
    else:
        text = _frames.tables_header_text("t", "t", [], "", [("int64_t", "t", array, False)], "")
    body = text.decode("ascii").split("= {\n    ", 1)[1].split("\n};", 1)[0]
    assert body == board_rows(array)


def test_compact_header_numbers_read_as_written():
    from rastrum_tools import _frames

    codes = np.array(EDGES * 2000, np.uint32)
    text = _frames.compact_header_text(codes, "f", 1, 1, 16, 1, 1, 1).decode("ascii")
    body = text.split("] = {\n", 1)[1].split("\n};", 1)[0]
    values = list(map(str, codes.tolist()))
    assert body == ",\n".join(",".join(values[i:i + 32]) for i in range(0, len(values), 32))
