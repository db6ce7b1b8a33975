"""The frame is the same whatever the build: the core compiled at -O2, -O3
and -O3 -march=native, with each pixel loop the processor runs, gives the
codes of the extension and of the model."""

import functools
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import rastrum
from conftest import native_env
import reference

ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCES = [ROOT / "src" / "encoder" / name for name in ("encoder.cpp", "synthesis.cpp", "picture.cpp")]
BUILDS = {"O2": ["-O2"], "O3": ["-O3"], "O3-native": ["-O3", "-march=native"]}
CXX = shutil.which("c++") or shutil.which("g++")
# In the sanitized run the native builds are instrumented too.
SANITIZE = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all"] if os.environ.get("RASTRUM_SANITIZED") else []

pytestmark = pytest.mark.skipif(CXX is None, reason="no C++ compiler")


@functools.cache
def build(name, directory):
    exe = pathlib.Path(directory) / f"frame_dump-{name}"
    subprocess.run([CXX, "-std=c++17", *BUILDS[name], *SANITIZE, "-ffp-contract=off", "-I", str(ROOT / "src"),
                    str(ROOT / "tests" / "native" / "frame_dump.cpp"), *map(str, SOURCES), "-o", str(exe)],
                   check=True, env=native_env())
    return exe


@pytest.fixture(scope="module")
def build_dir(tmp_path_factory):
    return str(tmp_path_factory.mktemp("builds"))


@pytest.fixture(scope="module")
def picture(tmp_path_factory):
    # Every byte value in every channel, at both pixel parities, plus the
    # greys whose exact arithmetic matters.
    rng = np.random.default_rng(7)
    image = rng.integers(0, 256, (9, 300, 3), dtype=np.uint8)
    values = np.arange(256, dtype=np.uint8)
    image[0, :256] = values[:, None]
    image[1, 1:257] = values[:, None]
    image[2, :256, 0], image[2, :256, 1], image[2, :256, 2] = values, values[::-1], values[::3].repeat(3)[:256]
    image[3, :6] = [(153, 153, 153), (153, 153, 153), (154, 154, 154), (155, 155, 155), (128, 128, 128), (0, 0, 255)]
    path = tmp_path_factory.mktemp("picture") / "picture.rgb"
    path.write_bytes(image.tobytes())
    return image, path


@pytest.mark.parametrize("build_name", list(BUILDS))
@pytest.mark.parametrize("dac_bits, rate", [(8, 14318000.0), (10, 27000000.0)])
def test_every_build_and_loop_gives_the_same_frame(build_dir, picture, build_name, dac_bits, rate):
    image, path = picture
    exe = build(build_name, build_dir)
    loops = subprocess.run([exe, "--loops"], capture_output=True, text=True, check=True, env=native_env()).stdout.split()
    assert loops[-1] == "baseline"
    e = rastrum.Encoder(image, dac_bits, rate)
    e.encode()
    expected = e.get_framebuffer()
    np.testing.assert_array_equal(expected, reference.frame(image, dac_bits, rate))
    for loop in loops:
        out = subprocess.run([exe, path, *map(str, image.shape[:2]), str(dac_bits), str(rate), loop],
                             capture_output=True, check=True, env=native_env()).stdout
        np.testing.assert_array_equal(np.frombuffer(out, np.uint16), expected, err_msg=loop)
