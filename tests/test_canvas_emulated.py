"""The canvas renderer on the emulated RP2040 (rp2040js, the cycles it
counts a Cortex-M0+ instruction): every line of the loop rendered by the
chip equals the host's render of the same framebuffer, and a picture line
takes at most 70 % of a line at the system clock the board code sets, for
every standard (PAL's three-byte pixels the dearest, by the loop written
for the Cortex-M0+ in rastrum_canvas.c)."""

import functools
import os

import numpy as np
import pytest

from conftest import run_cli
from rastrum_tools import canvas, standards
from rastrum_tools.emulate import canvas_cycles

pytestmark = pytest.mark.skipif(bool(os.environ.get("RASTRUM_SANITIZED")), reason="exercises node only")


@functools.cache
def timed(name, tmp_root, size=canvas.DEFAULT_SIZE):
    header = tmp_root / f"{name}-{size[0]}x{size[1]}.h"
    made = run_cli("canvas", "--standard", name, "--target", "rp2040", "--size", "%dx%d" % size, "-o", header)
    assert made.returncode == 0, made.stderr
    c = canvas.build(name, "rp2040", size)
    return c, canvas_cycles.time_lines(header, c.geometry)


@pytest.fixture(scope="module")
def tmp_root(tmp_path_factory):
    return tmp_path_factory.mktemp("canvas-emulated")


# A row that is no whole number of groups of four pixels ends in the C
# loop, from where the chip's own loop left the phase and the line.
@pytest.mark.parametrize("name, size", [
    pytest.param(name, size, id=f"{name}-{size[0]}x{size[1]}")
    for name, size in [(name, canvas.DEFAULT_SIZE) for name in standards.NAMES] + [("pal", (254, 200)),
                                                                                    ("ntsc-m", (253, 200))]])
def test_the_chip_renders_every_line_as_the_host_does(name, size, tmp_root):
    c, run = timed(name, tmp_root, size)
    host = c.render(run.framebuffer).reshape(c.geometry["lines"], -1)
    assert run.lines.shape == host.shape
    assert np.array_equal(run.lines, host)


# Smaller framebuffers take wider pixels: NTSC's tables allow up to seven
# samples, PAL's three; pitches 5 and 7 are left for 4 and 6.
# Rows wide enough that the widest pitch they fit would run over the budget
# (NTSC 250 at pitch 3, PAL 290 at pitch 3: 81 and 74 % of a line) and
# the narrowest pitch the tables allow (PAL-M 160, PAL-60 150, NTSC 46).
BUDGET_CASES = [(name, canvas.DEFAULT_SIZE) for name in standards.NAMES] + [
    (name, size) for name in ("ntsc-m", "pal") for size in [(192, 160), (160, 120), (128, 120), (120, 100), (100, 50)]
] + [("ntsc-m", (250, 240)), ("ntsc-m", (279, 240)), ("pal", (290, 240)), ("pal-m", (160, 120)),
     ("pal-60", (150, 100)), ("ntsc-m", (46, 40))]


@pytest.mark.parametrize("name, size", [pytest.param(name, size, id=f"{name}-{size[0]}x{size[1]}")
                                        for name, size in BUDGET_CASES])
def test_a_picture_line_renders_within_its_budget(name, size, tmp_root):
    c, run = timed(name, tmp_root, size)
    cost = c.render_cost()
    rows = c.row_of_line[np.arange(c.geometry["lines"]) % c.geometry["sequence_lines"]]
    # Picture lines cost most: every pixel looked up on top of the copies.
    assert run.line_cycles[rows >= 0].min() > run.line_cycles[rows < 0].max()
    # The estimate that chose the pitch holds every line, and keeps to the budget.
    assert run.line_cycles.max() <= cost["estimated_cycles"] <= cost["budget_cycles"]
