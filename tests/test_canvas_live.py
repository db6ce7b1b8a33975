"""A canvas painted live on the emulated RP2040 (`rastrum emulate rp2040
canvas.h --demo box`): the board code refills its line buffers with the
renderer while the box demo moves a box each frame; every frame played is
the host's render of the framebuffer the demo drew for it, two frames differ
only where the box moved, nothing is read from flash while it plays, and a
fault planted in the drawing or the placing of the renderer is caught."""

import functools
import os
import re

import numpy as np
import pytest

from conftest import run_cli
from rastrum_tools import canvas
from rastrum_tools.emulate import canvas_live, rp2040

pytestmark = pytest.mark.skipif(bool(os.environ.get("RASTRUM_SANITIZED")), reason="exercises node only")

FRAMES = 3


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("canvas-live")


@functools.cache
def header(folder, name, size=canvas.DEFAULT_SIZE):
    path = folder / f"{name}-{size[0]}x{size[1]}.h"
    made = run_cli("canvas", "--standard", name, "--target", "rp2040", "--size", "%dx%d" % size, "-o", path)
    assert made.returncode == 0, made.stderr
    return path


@functools.cache
def live_run(folder, name, size=canvas.DEFAULT_SIZE):
    played = folder / f"{name}-{size[0]}x{size[1]}-played.npy"
    done = run_cli("emulate", "rp2040", header(folder, name, size), "--demo", "box", "--frames", FRAMES, "-o", played)
    return done, np.load(played)


def host_frame(c, framebuffer, frame):
    """Raster frame `frame` as the host renders `framebuffer` from tables built afresh."""
    lines = c.plan.lines
    loop = c.render(framebuffer).reshape(c.geometry["lines"], -1)
    first = frame % c.frames * lines
    return loop[first:first + lines]


def pixels_of(c, differs):
    """The framebuffer pixels (row, column) whose samples differ in a frame's
    lines x samples mask; samples outside every pixel are returned as None."""
    g = c.geometry
    found = set()
    for line, sample in zip(*np.nonzero(differs)):
        row = c.row_of_line[line % g["sequence_lines"]]
        column, inside = divmod(int(sample) - g["picture_first"], g["pitch"])
        found.add((int(row), column) if row >= 0 and 0 <= column < g["width"] else None)
    return found


# PAL-N's 917-byte lines are no whole number of halfwords: the DMA plays them
# in bytes.  NTSC's smaller framebuffers take pixels of four and six samples.
@pytest.mark.parametrize("name, size", [
    pytest.param(name, size, id=f"{name}-{size[0]}x{size[1]}")
    for name, size in [("ntsc-m", canvas.DEFAULT_SIZE), ("pal", canvas.DEFAULT_SIZE), ("pal-n", canvas.DEFAULT_SIZE),
                       ("ntsc-m", (128, 120)), ("ntsc-m", (100, 50))]])
def test_every_frame_played_live_is_the_host_render_of_its_framebuffer(folder, name, size):
    done, played = live_run(folder, name, size)
    assert done.returncode == 0, done.stdout + done.stderr
    assert ", 0 underruns," in done.stdout
    assert "the core read nothing from flash (XIP)" in done.stdout
    c = canvas.build(name, "rp2040", size)
    drawn = canvas_live.drawn_framebuffers(c.geometry, FRAMES, canvas_live.demo_numbers())
    frames = played.reshape(FRAMES, c.plan.lines, -1)
    for frame in range(FRAMES):
        np.testing.assert_array_equal(frames[frame], host_frame(c, drawn[frame], frame))
        assert re.search(rf"^frame {frame + 1} \(box at \d+, \d+\) equals the host's render", done.stdout, re.M)
    # The renderer kept up, its costliest line within the render budget of the line it fills.
    cost = re.search(r"costliest ([\d,]+) emulated cycles of the ([\d,]+)-cycle line", done.stdout)
    most, period = (int(figure.replace(",", "")) for figure in cost.groups())
    assert period == c.render_cost()["cycles"]
    assert 0 < most <= c.render_cost()["budget_cycles"]


@pytest.mark.parametrize("name", ["ntsc-m", "pal"])
def test_two_frames_differ_where_the_box_moved_and_nowhere_else(folder, name):
    _, played = live_run(folder, name)
    c = canvas.build(name, "rp2040")
    numbers = canvas_live.demo_numbers()
    first, last = canvas_live.drawn_framebuffers(c.geometry, FRAMES, numbers)[::FRAMES - 1]
    side = numbers["side"]
    places = canvas_live.box_places(FRAMES, c.geometry["width"], c.geometry["height"], numbers)
    assert places[0] != places[-1]
    # The last frame against the same raster frame painted with the first
    # frame's framebuffer: only the pixels the box left and took may differ.
    moved = {(top + y, left + x) for left, top in (places[0], places[-1]) for y in range(side) for x in range(side)}
    moved -= {(y, x) for y, x in moved if first[y, x] == last[y, x]}
    differs = played.reshape(FRAMES, c.plan.lines, -1)[-1] != host_frame(c, first, FRAMES - 1)
    assert pixels_of(c, differs) == moved


@pytest.mark.parametrize("plant, shows", [
    ("BOX_OFF_BY_ONE", r"^frame 1 \(box at 0, 0\) differs from the host's render"),
    # Frame 1 is right; the box's trail shows from frame 2 on.
    ("BOX_LEFT_BEHIND", r"^frame 1 \(box at 0, 0\) equals .*\nframe 2 \(box at 8, 4\) differs from the host's render"),
    ("RENDERER_IN_FLASH", r"^while it played the core read flash \(XIP\) [\d,]+ times"),
])
def test_a_planted_fault_is_caught(folder, plant, shows):
    found = rp2040.read_header(header(folder, "ntsc-m"))
    played = canvas_live.emulate(found, 2, plants=(plant,))
    lines, good = canvas_live.summary(played, canvas_live.read_tables(found), 2, found)
    assert not good
    assert re.search(shows, "\n".join(lines), re.M), "\n".join(lines)


@pytest.mark.parametrize("case, says", [
    ("canvas without --demo", "is a canvas: rastrum emulate paints it live with --demo box"),
    ("--demo with a frame", "--demo box paints a canvas (rastrum canvas --target rp2040);"),
    # The demo would draw its box past the framebuffer's end.
    ("a canvas smaller than the box", "holds a 20x16 canvas: the box demo moves a 24x24 box across it"),
])
def test_a_demo_only_for_a_canvas_and_a_canvas_only_with_a_demo(folder, tmp_path, case, says):
    if case == "canvas without --demo":
        argv = [header(folder, "ntsc-m")]
    elif case == "a canvas smaller than the box":
        argv = [tmp_path / "small.h", "--demo", "box"]
        assert run_cli("canvas", "--size", "20x16", "-o", argv[0]).returncode == 0
    else:
        argv = [tmp_path / "frame.h", "--demo", "box"]
        assert run_cli("encode", "--target", "rp2040", "--line-table", "-o", argv[0]).returncode == 0
    done = run_cli("emulate", "rp2040", *argv, "-o", tmp_path / "played.npy")
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and says in done.stderr, done.stderr
    assert not (tmp_path / "played.npy").exists()
