"""The companion tools: fitting, the exports, the receiver model and the
`rastrum` command."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import rastrum
from conftest import native_env
from rastrum_tools import cli, exports, pictures
from rastrum_tools.timing import Timing


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 10 * np.log10(255 ** 2 / mse)


def bar_interiors(width, margin=10):
    """Columns of the card's colour bars at least `margin` from a bar edge:
    the receiver's chroma filter spreads each colour change over a few pixels."""
    columns = np.arange(width)
    bar = columns * len(pictures.BAR_COLOURS) // width
    edges = np.flatnonzero(np.diff(bar)) + 0.5
    distance = np.abs(columns[:, None] - np.concatenate([[-0.5, width - 0.5], edges])[None]).min(axis=1)
    return distance > margin


def frame_of(picture, dac_bits=8, rate=14318000.0):
    e = rastrum.Encoder(np.ascontiguousarray(picture), dac_bits, rate)
    e.encode()
    return e, e.get_framebuffer()


def run_cli(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "rastrum_tools", *args],
                          capture_output=True, text=True, cwd=cwd, timeout=120)


@pytest.mark.parametrize("rate, widest", [(14318000.0, 368), (27000000.0, 710), (10000000.0, 252)])
def test_widest_picture_leaves_the_front_porch(rate, widest):
    assert Timing(rate).widest_picture == widest
    frame_of(np.zeros((1, widest, 3), np.uint8), rate=rate)


@pytest.mark.parametrize("source, box, fitted", [
    ((640, 480), (368, 240), (368, 234)),    # 4:3 fills the width
    ((480, 640), (368, 240), (212, 240)),    # tall: pillarboxed
    ((1920, 1080), (368, 240), (368, 176)),  # wide: letterboxed
    ((640, 480), (200, 100), (157, 100)),
])
def test_fit_size(source, box, fitted):
    assert pictures.fit_size(*source, *box, Timing()) == fitted


def test_fit_letterboxes_with_black():
    picture = np.full((1080, 1920, 3), 255, np.uint8)
    boxed = pictures.fit(picture, 368, 240, Timing())
    assert boxed.shape == (240, 368, 3)
    assert (boxed[:30] == 0).all() and (boxed[-30:] == 0).all() and (boxed[120] > 250).all()


@pytest.mark.parametrize("dac_bits, item", [(8, 1), (10, 2)])
def test_bin_and_npy_round_trip(tmp_path, dac_bits, item):
    out_bin, out_npy = tmp_path / "f.bin", tmp_path / "f.npy"
    for path, fmt in ((out_bin, "bin"), (out_npy, "npy")):
        result = run_cli("encode", "--dac-bits", str(dac_bits), "-o", str(path), "--format", fmt)
        assert result.returncode == 0, result.stderr
    _, frame = frame_of(pictures.test_card(368, 240), dac_bits)
    raw = np.frombuffer(out_bin.read_bytes(), dtype="<u1" if item == 1 else "<u2")
    np.testing.assert_array_equal(raw, frame)
    np.testing.assert_array_equal(np.load(out_npy), frame)


@pytest.mark.parametrize("compiler, std", [("cc", "-std=c99"), ("c++", "-std=c++17")])
def test_compact_header_compiles_and_round_trips(tmp_path, compiler, std):
    if shutil.which(compiler) is None:
        pytest.skip(f"no {compiler}")
    header = tmp_path / "frame_compact.h"
    result = run_cli("encode", "--size", "60x20", "-o", str(header), "--format", "compact")
    assert result.returncode == 0, result.stderr
    text = header.read_text()
    assert "static const uint8_t frame_data[" in text
    (tmp_path / "main.c").write_text(
        '#include <stdio.h>\n#include "frame_compact.h"\n'
        "int main(void) {\n"
        '  printf("%u %u %u %u\\n", (unsigned)RASTRUM_SAMPLES_PER_LINE, (unsigned)RASTRUM_LINES,\n'
        "         (unsigned)RASTRUM_DAC_RATE_HZ, (unsigned)frame_data_len);\n"
        '  for (unsigned i = 0; i < frame_data_len; ++i) printf("%u\\n", (unsigned)frame_data[i]);\n'
        "  return 0; }\n")
    lang = ["-x", "c++"] if compiler == "c++" else []
    subprocess.run([compiler, *lang, std, "-Wall", "-Wextra", "-Werror", "-o", str(tmp_path / "main"),
                    str(tmp_path / "main.c")], check=True, env=native_env())
    out = subprocess.run([str(tmp_path / "main")], capture_output=True, text=True, check=True, env=native_env()).stdout.split()
    _, frame = frame_of(pictures.test_card(60, 20))
    assert out[:4] == ["910", "42", "14318000", str(len(frame))]
    np.testing.assert_array_equal(np.array(out[4:], dtype=np.uint16), frame)


def test_header_format_is_the_module_header(tmp_path):
    result = run_cli("encode", "-o", str(tmp_path / "f.h"))
    assert result.returncode == 0, result.stderr
    e, _ = frame_of(pictures.test_card(368, 240))
    e.save_as_c_header(str(tmp_path / "g.h"))
    assert (tmp_path / "f.h").read_bytes() == (tmp_path / "g.h").read_bytes()


def test_image_file_is_fitted_and_summarised(tmp_path):
    Image.new("RGBA", (640, 480), (255, 0, 0, 128)).save(tmp_path / "in.png")
    result = run_cli("encode", str(tmp_path / "in.png"), "-o", str(tmp_path / "f.bin"), "--format", "bin",
                     "--preview", str(tmp_path / "p.png"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("368x240 picture, 910 samples per line, 262 lines, 238420 samples; ")
    assert f"{tmp_path / 'f.bin'}: 238420 bytes" in result.stdout
    with Image.open(tmp_path / "p.png") as image:
        preview = np.asarray(image)
    assert preview.shape == (240, 368, 3)
    assert preview[120, 184, 0] > 200 and preview[120, 184, 1] < 40


@pytest.mark.parametrize("args, message", [
    (["--no-fit"], "rastrum: error: Picture width 640 does not fit the line at 14318000 Hz: "
                   "the widest picture that fits is 379 pixels\n"),
    (["--dac-bits", "20"], "rastrum: error: dac_bits 20 is too high: DAC codes are 16-bit, "
                           "so dac_bits must be at most 16\n"),
])
def test_refusals_are_one_line_and_status_2(tmp_path, args, message):
    Image.new("RGB", (640, 480)).save(tmp_path / "in.png")
    result = run_cli("encode", str(tmp_path / "in.png"), *args)
    assert (result.returncode, result.stderr, result.stdout) == (2, message, "")


def test_header_that_cannot_be_written(tmp_path):
    path = tmp_path / "missing" / "f.h"
    result = run_cli("encode", "-o", str(path))
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr == f"Failed to create {path}\nrastrum: error: no header written to {path}\n"


def test_missing_optional_library(tmp_path):
    # matplotlib made unimportable: the waveform is refused in one line.
    (tmp_path / "matplotlib.py").write_text("raise ModuleNotFoundError('no', name='matplotlib')\n")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    result = subprocess.run([sys.executable, "-m", "rastrum_tools", "encode", "--waveform", str(tmp_path / "w.png")],
                            capture_output=True, text=True, env=env, timeout=120)
    assert (result.returncode, result.stderr) == (
        2, "rastrum: error: this needs matplotlib (pip install 'rastrum[plot]')\n")


def test_unreadable_image(tmp_path):
    (tmp_path / "bad.png").write_text("not a picture")
    result = run_cli("encode", str(tmp_path / "bad.png"))
    assert result.returncode == 2 and result.stderr.startswith(f"rastrum: error: cannot read {tmp_path / 'bad.png'}")
    assert len(result.stderr.splitlines()) == 1


def test_demo_writes_the_four_files(tmp_path):
    result = run_cli("demo", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    for name in ("frame.h", "frame_compact.h", "preview.png", "waveform.png"):
        assert (tmp_path / "out" / name).stat().st_size > 1000, name
    with Image.open(tmp_path / "out" / "waveform.png") as waveform:
        assert waveform.size == (1100, 450)


def test_stub_matches_the_module():
    import ast
    import pathlib

    stub = pathlib.Path(rastrum.__file__).with_name("rastrum.pyi")
    tree = ast.parse(stub.read_text())
    cls = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Encoder")
    for method in (node for node in cls.body if isinstance(node, ast.FunctionDef)):
        doc = getattr(rastrum.Encoder, method.name).__doc__.rstrip("\n")
        args = method.args
        params = [a.arg for a in args.posonlyargs + args.args]
        shown = [f"{a.arg}: {ast.unparse(a.annotation)}" if a.arg != "self" else "self: rastrum.Encoder"
                 for a in args.posonlyargs + args.args]
        defaults = [None] * (len(params) - len(args.defaults)) + [ast.unparse(d) for d in args.defaults]
        shown = [s if d is None else f"{s} = {d}" for s, d in zip(shown, defaults)]
        assert doc == f"{method.name}({', '.join(shown)}) -> {ast.unparse(method.returns)}"


def test_mypy_finds_the_stub(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "good.py").write_text(
        "import numpy as np\nimport rastrum\n"
        "e = rastrum.Encoder(np.zeros((1, 2, 3), np.uint8), dac_bits=10)\n"
        "e.encode()\nn: int = e.get_samples_per_line() * e.get_ntsc_total_lines()\n"
        "frame = e.get_framebuffer()\ne.save_as_c_header('frame.h')\n")
    (tmp_path / "bad.py").write_text(
        "import numpy as np\nimport rastrum\n"
        "e = rastrum.Encoder(np.zeros((1, 2, 3), np.uint8))\n"
        "n: str = e.get_samples_per_line()\ne.save_as_c_header(arg0='frame.h')\ne.encode(1)\n")

    def mypy(name):
        # A tool of its own: run outside the sanitizers that a sanitized run preloads.
        return subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir",
                               str(tmp_path / "cache"), str(tmp_path / name)],
                              capture_output=True, text=True, env=native_env(), timeout=300)

    good, bad = mypy("good.py"), mypy("bad.py")
    assert good.returncode == 0, good.stdout
    assert bad.returncode == 1
    lines = [line.split(": error: ")[0].rsplit(":", 1)[-1] for line in bad.stdout.splitlines() if ": error: " in line]
    assert lines == ["4", "5", "6"], bad.stdout
