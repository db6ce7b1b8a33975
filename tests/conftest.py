import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest


def run_python(code, *args, executable=None, cwd=None):
    """Runs code in a fresh interpreter, so a crash fails the test, not the run."""
    return subprocess.run(
        [executable or sys.executable, "-c", textwrap.dedent(code), *args],
        capture_output=True, text=True, timeout=120, cwd=cwd)


def run_cli(*args, cwd=None, env=None):
    """The `rastrum` command in a fresh interpreter."""
    return subprocess.run([sys.executable, "-m", "rastrum_tools", *map(str, args)],
                          capture_output=True, text=True, cwd=cwd, env=env, timeout=300)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 10 * np.log10(255 ** 2 / mse)


def bar_interiors(width, margin=10):
    """Columns of the test card's colour bars at least `margin` from a bar
    edge: a receiver's chroma filter spreads each colour change over a few pixels."""
    from rastrum_tools.pictures import BAR_COLOURS

    columns = np.arange(width)
    bar = columns * len(BAR_COLOURS) // width
    edges = np.flatnonzero(np.diff(bar)) + 0.5
    distance = np.abs(columns[:, None] - np.concatenate([[-0.5, width - 0.5], edges])[None]).min(axis=1)
    return distance > margin


@pytest.fixture
def rng():
    return np.random.default_rng(1234)


def native_env():
    """The environment for compilers and the programs they build: without the
    sanitizer runtimes that a sanitized run preloads into the interpreter."""
    env = dict(os.environ)
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        env.pop(name, None)
    return env


@pytest.fixture(scope="module")
def host_compiler():
    """The host's C compiler, for tests that build small programs."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler on PATH")
    return compiler


def shaded_photo(height, width, seed=7):
    """Smooth shading with noise: a picture no two lines of which are alike."""
    rng = np.random.default_rng(seed)
    rows, columns = np.mgrid[0:height, 0:width]
    shade = np.stack([rows * 255 // height, columns * 255 // width, (rows + columns) % 256], axis=-1)
    return np.clip(shade + rng.integers(-12, 13, shade.shape), 0, 255).astype(np.uint8)


# Property tests: a quick pass by default; in CI thousands of examples, the
# same ones on every run so that a landing never hangs on a new draw.
from hypothesis import settings  # noqa: E402

settings.register_profile("ci", max_examples=3000, derandomize=True)
settings.register_profile("dev", max_examples=200)
settings.load_profile("ci" if os.environ.get("CI") else "dev")
