"""The live canvas (`rastrum canvas`, src/player/canvas): the tables built at
a board's real rate and the renderer that paints a framebuffer from them
show, through the project's receivers, what the generator shows of the same
palettised picture; the loop they render passes `rastrum check`; bad input
is refused; the renderer compiles as plain C99."""

import functools
import json
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

from conftest import bar_interiors, native_env, psnr, run_cli, run_strict_c99
from rastrum_tools import _frames, canvas, canvas_palette, pictures, receivers, standards
from rastrum_tools.errors import Refused
from rastrum_tools.receivers import pll
from test_decoders import bar_hue_errors

ROOT = pathlib.Path(__file__).resolve().parent.parent
CANVAS = ROOT / "src" / "player" / "canvas"
NATIVE = ROOT / "tests" / "native"
WIDTH, HEIGHT = canvas.DEFAULT_SIZE
BARS = slice(HEIGHT // 24, HEIGHT * 11 // 24)
# The bars as the receivers show them: the generator's at least 39.7 dB over
# every case here, the canvas's at least 36.3 (NTSC at the RP2040's rate
# through the PLL receiver, where its 2.8-degree phase steps show); a phase
# step that drifts by a sixty-fourth of a step a pixel gives 22 dB.
BARS_FLOOR_DB = 35
# The canvas's picture against the generator's above the gratings, whose
# finest lines only the generator band-limits: at least 31 dB here.
SAME_PICTURE_FLOOR_DB = 29
CASES = [(name, target) for name in standards.NAMES for target in ("rp2040", "generic")] + [
    ("ntsc-m", "esp32"), ("pal", "esp32")]


@functools.cache
def card():
    return pictures.test_card(WIDTH, HEIGHT)


@functools.cache
def built(name, target):
    """The canvas of the test card's own colours, and its framebuffer."""
    palette = canvas_palette.from_picture(card())
    return canvas.build(name, target, palette=palette), canvas_palette.framebuffer(card(), palette, "none")


def generator_picture(c, framebuffer):
    """The framebuffer as a picture for the generator: its columns sample the
    canvas's pixels at the generator's own pixel centres, about one a sample."""
    plan, g = c.plan, c.geometry
    start, end = plan.picture_start, plan.picture_end
    columns = round(end - start)
    centres = start + (np.arange(columns) + 0.5) * (end - start) / columns
    x = np.floor((centres - g["picture_first"]) / g["pitch"]).astype(int)
    inside = (x >= 0) & (x < g["width"])
    picture = np.zeros((plan.rows, columns, 3), np.uint8)
    top = (plan.rows - g["height"]) // 2
    picture[top:top + g["height"], inside] = c.palette[framebuffer[:, x[inside]]]
    return picture


def first_frame_seen(c, codes):
    """The first frame of `codes` as the line-locked receiver shows it."""
    frame = codes[:c.plan.lines * c.geometry["samples_per_line"]]
    return receivers.line_locked(frame, canvas.layout_of(c, frames=1)).picture


def generated_frame(name, target):
    """The generator's frame of the canvas's palettised card, at the canvas's rate."""
    c, framebuffer = built(name, target)
    rate = c.rate_hz
    return _frames.standard_frames(generator_picture(c, framebuffer), name, "progressive", 0,
                                   c.geometry["samples_per_line"], rate.numerator, rate.denominator,
                                   canvas.DAC_BITS, False, "frame", "composite")


@functools.cache
def seen(name, target):
    c, framebuffer = built(name, target)
    return first_frame_seen(c, c.render(framebuffer)), first_frame_seen(c, generated_frame(name, target))


def bars_psnr(picture):
    columns = bar_interiors(WIDTH)
    return psnr(picture[BARS][:, columns], card()[BARS][:, columns])


def shows_the_bars(painted):
    """The bars in hue within the tables' bound and above the floor."""
    return (np.abs(bar_hue_errors(painted, BARS)).max() < canvas.MOST_HUE_ERROR_DEGREES
            and bars_psnr(painted) > BARS_FLOOR_DB)


@pytest.mark.parametrize("name, target", CASES)
def test_canvas_shows_what_the_generator_shows(name, target):
    painted, generated = seen(name, target)
    assert shows_the_bars(painted)
    above_gratings = slice(0, HEIGHT * 3 // 4)
    assert psnr(painted[above_gratings], generated[above_gratings]) > SAME_PICTURE_FLOOR_DB


@pytest.mark.parametrize("name, target", CASES)
def test_a_sets_colour_loop_locks_to_the_whole_loop(name, target):
    """The PLL receiver runs its crystal through every frame of the loop,
    averaging the bursts' steps line to line."""
    c, framebuffer = built(name, target)
    reception = pll(c.render(framebuffer), canvas.layout_of(c))
    assert reception.locked.mean() > 0.99 and reception.colour.mean() > 0.99
    assert shows_the_bars(reception.picture)


@pytest.mark.parametrize("name, steps_a_pixel", [("ntsc-m", 1 / 64), ("ntsc-m", 1), ("pal", 1 / 16), ("pal", 1)])
def test_a_wrong_pixel_phase_step_is_caught(name, steps_a_pixel):
    """PAL's delay line turns a hue error into a loss of saturation, which
    the floor catches."""
    c, framebuffer = built(name, "rp2040")
    drift = round((1 << 32) / c.steps * steps_a_pixel)
    wrong = dict(c.geometry, pixel_phase_step=(c.geometry["pixel_phase_step"] + drift) % (1 << 32))
    assert not shows_the_bars(first_frame_seen(c, c.render(framebuffer, wrong)))


@pytest.mark.parametrize("name", standards.NAMES)
def test_tables_of_256_colours_fit_the_rp2040(name):
    c = canvas.build(name, "rp2040")
    assert c.geometry["palette_size"] == 256
    assert c.table_bytes <= canvas.TABLE_BUDGET_BYTES
    assert c.table_bytes + WIDTH * HEIGHT + 2 * c.line_bytes <= 264 * 1024
    assert c.hue_error_degrees <= canvas.MOST_HUE_ERROR_DEGREES
    # The loop closes its subcarrier within a set's reach of the standard's.
    assert abs(c.subcarrier_offset_hz) <= standards.get(name).figure("subcarrier").plus


# The ESP32's audio PLL runs within a fraction of a hertz of four times the
# subcarrier: the generator's loop closes one frame on whole cycles by moving
# the subcarrier that little, which puts every sample on one of four phases.
@pytest.mark.parametrize("name", standards.NAMES)
@pytest.mark.parametrize("target", ["generic", "esp32"])
def test_four_times_the_subcarrier_needs_four_exact_steps(name, target):
    c = canvas.build(name, target)
    assert (c.steps, c.exact, c.hue_error_degrees) == (4, True, 0.0)
    assert abs(c.subcarrier_offset_hz) <= standards.get(name).figure("subcarrier").plus / 2


# What the rate itself puts off: at four times PAL's subcarriers a line is a
# fraction of a sample short of the standard's, at a board's rate tens of ppm.
LINE_RATE_ROWS = {"line_period", "line_rate", "field_rate"}


def failed_rows(path, rate_hz, standard):
    checked = run_cli("check", path, "--rate", repr(float(rate_hz)), "--standard", standard, "--json")
    assert checked.returncode in (0, 1), checked.stderr
    return {row["name"] for row in json.loads(checked.stdout)["rows"] if row["verdict"] is False}


@pytest.mark.parametrize("name", standards.NAMES)
@pytest.mark.parametrize("target", ["generic", "rp2040"])
def test_check_passes_the_loop_where_the_generators_frame_passes(tmp_path, name, target):
    """The loop passes every row, its seam included, but the line rate's,
    which fail where they fail the generator's frame of the same picture at
    the same rate (whose seam, at a board's rate, also fails its colour)."""
    from PIL import Image

    c, _ = built(name, target)
    card_path, loop, frame = tmp_path / "card.png", tmp_path / "loop.npy", tmp_path / "frame.npy"
    Image.fromarray(card()).save(card_path)
    made = run_cli("canvas", card_path, "--palette", card_path, "--dither", "none", "--standard", name,
                   "--target", target, "--render", loop)
    assert made.returncode == 0, made.stderr
    np.save(frame, generated_frame(name, target))
    failed = failed_rows(loop, c.rate_hz, name)
    assert failed <= LINE_RATE_ROWS
    assert failed == failed_rows(frame, c.rate_hz, name) & LINE_RATE_ROWS


@pytest.mark.parametrize("name", ["ntsc-m", "pal", "pal-m"])
@pytest.mark.parametrize("target", ["generic", "rp2040"])
def test_check_passes_the_interlaced_loop_but_for_the_rates_line(tmp_path, name, target):
    """Both fields, PAL's burst blanking sequence and its V-switch over the
    odd 625 lines: only the line rate's rows fail, as they fail the
    generator's interlaced frame at that rate."""
    loop, frame = tmp_path / "loop.npy", tmp_path / "frame.npy"
    rate = canvas.build(name, target, scan="interlaced").rate_hz
    made = run_cli("canvas", "--standard", name, "--target", target, "--scan", "interlaced", "--size", "256x480",
                   "--render", loop)
    assert made.returncode == 0, made.stderr
    made = run_cli("encode", "--standard", name, "--scan", "interlaced", "--rate", repr(float(rate)), "--loop",
                   "frame", "--format", "npy", "-o", frame)
    assert made.returncode == 0, made.stderr
    failed = failed_rows(loop, rate, name)
    assert failed <= LINE_RATE_ROWS
    assert failed == failed_rows(frame, rate, name) & LINE_RATE_ROWS


def misfits(c, framebuffer):
    """Tables and framebuffers the host's renderer must refuse before the core reads past them."""
    outside = framebuffer.copy()
    outside[0, 0] = c.geometry["palette_size"]
    return {"an index past the palette": (c.geometry, c.templates, outside),
            "a framebuffer a column short": (c.geometry, c.templates, framebuffer[:, 1:]),
            "templates of two bytes a code": (c.geometry, c.templates.astype(np.uint16), framebuffer),
            "a picture past the line": (dict(c.geometry, pitch=c.geometry["pitch"] + 2), c.templates, framebuffer)}


@pytest.mark.parametrize("case", ["an index past the palette", "a framebuffer a column short",
                                  "templates of two bytes a code", "a picture past the line"])
def test_the_host_renderer_refuses_tables_the_core_would_read_past(case):
    c, framebuffer = built("ntsc-m", "rp2040")
    geometry, templates, frame = misfits(c, framebuffer)[case]
    with pytest.raises(ValueError, match="canvas tables"):
        _frames.render_canvas(geometry, templates, c.bursts, c.pixels, c.template_of_line, c.flags_of_line,
                              c.row_of_line, frame)


def at_an_odd_address(table):
    """The same table, a byte past a word: the renderer then copies it a pixel at a time."""
    shifted = np.frombuffer(b"\0" + table.tobytes(), table.dtype if table.itemsize == 1 else np.uint8, offset=1)
    return shifted if table.itemsize == 1 else shifted.view(table.dtype)


# Pixels of 2, 4 and 6 bytes on the RP2040 (halfwords, a word, three
# halfwords) and of 4 and 12 on the ESP32 (one and three words): each unrolled
# loop against the copy a pixel.
@pytest.mark.parametrize("name, target, size, pixel_bytes", [
    ("ntsc-m", "rp2040", (256, 240), 2), ("ntsc-m", "rp2040", (128, 120), 4), ("ntsc-m", "rp2040", (100, 50), 6),
    ("ntsc-m", "esp32", (256, 240), 4), ("pal", "esp32", (128, 120), 12)])
def test_the_unrolled_loops_paint_what_a_copy_a_pixel_paints(name, target, size, pixel_bytes):
    c = canvas.build(name, target, size, palette=canvas_palette.rgb332()[:64])
    assert c.geometry["pitch"] * c.layout.code_bytes == pixel_bytes
    framebuffer = np.random.default_rng(1).integers(0, 64, size[::-1], dtype=np.uint8)
    one_by_one = _frames.render_canvas(c.geometry, c.templates, c.bursts, at_an_odd_address(c.pixels),
                                       c.template_of_line, c.flags_of_line, c.row_of_line, framebuffer)
    assert np.array_equal(c.render(framebuffer), canvas.from_chip_layout(one_by_one, c.layout))


@pytest.mark.parametrize("dither", ["ordered", "diffusion"])
def test_dithering_keeps_a_grey_the_palette_lacks(dither):
    grey = np.full((32, 32, 3), 100, np.uint8)
    palette = canvas_palette.rgb332()
    nearest = palette[canvas_palette.framebuffer(grey, palette, "none")].reshape(-1, 3).mean(axis=0)
    dithered = palette[canvas_palette.framebuffer(grey, palette, dither)].reshape(-1, 3).mean(axis=0)
    assert np.abs(nearest - 100).max() > 8
    assert np.abs(dithered - 100).max() < 3


@pytest.mark.parametrize("colour", [(100, 150, 60), (30, 200, 120), (180, 90, 200), (70, 20, 240)])
def test_an_ordered_dither_leaves_no_row_a_colour_of_its_own(colour):
    # A flat colour the palette lacks: a set's narrow chroma averages along
    # each line, so rows that average apart show as coloured bands.  Each row
    # holding every coarse step leaves them an eighth of a level apart at
    # most; a Bayer map's, half a level.
    flat = np.empty((64, 64, 3), np.uint8)
    flat[...] = colour
    palette = canvas_palette.rgb332()
    rows = palette[canvas_palette.framebuffer(flat, palette, "ordered")].astype(float).mean(axis=1)
    spread = rows.max(axis=0) - rows.min(axis=0)
    assert (spread <= canvas_palette.spacing(palette) / 8 + 1).all(), spread


@pytest.fixture
def many_colours(tmp_path):
    from PIL import Image
    path = tmp_path / "many.png"
    index = np.arange(257)
    colours = np.stack([index % 256, index // 256, np.zeros_like(index)], axis=1).astype(np.uint8)
    Image.fromarray(colours[None]).save(path)
    return path


REFUSALS = [
    (["--size", "800x240"], "--size 800x240 does not fit the picture area of ntsc-m at 14314286 Hz: at most"),
    (["--size", "256x241"], "--size 256x241 does not fit the picture area"),
    # Wider than half the area: pixels of one sample, which the RP2040 would paint a copy call each.
    (["--size", "376x240"], "--size 376x240 does not fit the picture area of ntsc-m at 14314286 Hz: at most "
                            "375x240 pixels"),
    # Fits the area, but a row this wide takes the RP2040 more than its render budget.
    (["--size", "300x240"], "--size 300x240 is wider than the rp2040 paints within 70% of a line: at most 279 pixels a row"),
    (["--target", "stm32-dac8"], "--target stm32-dac8 has no canvas renderer"),
    (["--target", "generic", "--standard", "pal", "--rate", "300e6"],
     "the tables of 256 colours at 64 phase steps take"),
    # No whole sequence of up to eight frames closes, nor one within 2.5 Hz of PAL's subcarrier.
    (["--target", "generic", "--standard", "pal", "--rate", "13563352"],
     "--rate leaves the canvas no loop: at 13563352 Hz with 868 samples a line the subcarrier takes more than 8 "
     "frames to come back to its phase, or to within 2.5 Hz of its frequency\n"),
    (["--rate", "14e6"], "--rate is the board's own for --target rp2040"),
    (["--palette", "MANY"], "the palette picture has 257 colours"),
    (["--name", "9lives"], "--name '9lives' is not a C identifier"),
]


@pytest.mark.parametrize("arguments, message", REFUSALS)
def test_bad_input_is_refused_and_nothing_written(tmp_path, many_colours, arguments, message):
    outputs = [tmp_path / "canvas.h", tmp_path / "loop.npy"]
    arguments = [str(many_colours) if a == "MANY" else a for a in arguments]
    result = run_cli("canvas", *arguments, "-o", outputs[0], "--render", outputs[1])
    assert result.returncode == 2
    assert result.stderr.startswith(f"rastrum: error: {message}") and result.stderr.count("\n") == 1
    assert not any(path.exists() for path in outputs)


@pytest.mark.parametrize("arguments, subject", [
    (dict(target="stm32-dac8"), "target"), (dict(target="rp2040", size=(800, 240)), "size"),
    (dict(target="rp2040", size=(376, 240)), "size"), (dict(target="rp2040", rate_hz=14e6), "rate"),
    (dict(target="generic", rate_hz=13563352), "rate")])
def test_build_refuses_in_its_own_terms(arguments, subject):
    """The library names the input it refuses; the command words it (the table above)."""
    with pytest.raises(Refused) as refusal:
        canvas.build("pal" if arguments.get("rate_hz") == 13563352 else "ntsc-m", **arguments)
    assert refusal.value.subject == subject and not refusal.value.reason.startswith("-")


@pytest.mark.parametrize("role", ["picture", "palette"])
def test_a_picture_read_is_never_written(tmp_path, role):
    from PIL import Image
    Image.new("RGB", (32, 24), (200, 30, 30)).save(tmp_path / "photo.png")
    before = (tmp_path / "photo.png").read_bytes()
    given = ["photo.png"] if role == "picture" else ["--palette", "photo.png"]
    result = run_cli("canvas", *given, "--preview", "./photo.png", cwd=tmp_path)
    assert result.returncode == 2 and result.stderr.count("\n") == 1
    assert f"the same file as the {role} photo.png" in result.stderr, result.stderr
    assert (tmp_path / "photo.png").read_bytes() == before


def framebuffer_header(framebuffer):
    values = ",".join(map(str, framebuffer.reshape(-1).tolist()))
    return f"#include <stdint.h>\nstatic const uint8_t framebuffer[] = {{{values}}};\n"


@pytest.mark.parametrize("name, target", [("ntsc-m", "rp2040"), ("pal", "rp2040"), ("ntsc-m", "esp32")])
def test_the_header_compiled_as_c99_renders_what_the_tools_render(tmp_path, host_compiler, name, target):
    c, framebuffer = built(name, target)
    (tmp_path / "canvas.h").write_bytes(canvas.header_text(c, "canvas"))
    (tmp_path / "framebuffer.h").write_text(framebuffer_header(framebuffer))
    played = run_strict_c99(host_compiler, tmp_path / "dump", [CANVAS, tmp_path],
                            [NATIVE / "canvas_dump.c", CANVAS / "rastrum_canvas.c"])
    expected = _frames.render_canvas(c.geometry, c.templates, c.bursts, c.pixels, c.template_of_line,
                                     c.flags_of_line, c.row_of_line, framebuffer)
    assert played == expected.tobytes()


ARM_GCC = shutil.which("arm-none-eabi-gcc")


@pytest.mark.skipif(ARM_GCC is None, reason="arm-none-eabi-gcc is not installed (Debian gcc-arm-none-eabi)")
def test_the_renderer_cross_compiles_for_the_rp2040s_core(tmp_path):
    subprocess.run([ARM_GCC, "-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "-Os", "-mthumb",
                    "-mcpu=cortex-m0plus", "-ffreestanding", "-nostdlib", f"-I{ROOT / 'src' / 'player' / 'freestanding'}",
                    "-c", str(CANVAS / "rastrum_canvas.c"), "-o", str(tmp_path / "canvas.o")],
                   check=True, env=native_env())
    assert (tmp_path / "canvas.o").stat().st_size > 0


EXAMPLES = ROOT / "examples"
BOX, BOX_COLOUR, BACKGROUND = 24, 0xE0, 0x03


def box_framebuffer(left):
    """The framebuffer the ESP32 example draws: its box at column `left`."""
    framebuffer = np.full((HEIGHT, WIDTH), BACKGROUND, np.uint8)
    top = (HEIGHT - BOX) // 2
    framebuffer[top:top + BOX, left:left + BOX] = BOX_COLOUR
    return framebuffer


def test_the_esp32_example_plays_the_moving_box_as_the_host_renders_it(tmp_path, host_compiler):
    """Run on the host against the ESP-IDF calls it makes (the fake records
    what i2s_write is given): each frame is the host's render of the box
    where the example drew it, and two frames differ only on the box's lines.
    NTSC's."""
    name = "ntsc-m"
    made = run_cli("canvas", "--standard", name, "--target", "esp32", "-o", tmp_path / "canvas.h")
    assert made.returncode == 0, made.stderr
    subprocess.run([host_compiler, "-std=gnu11", "-Wall", "-Wextra", "-Werror",
                    f"-I{EXAMPLES / 'stand-ins' / 'esp-idf'}", f"-I{EXAMPLES / 'esp32' / 'main'}", f"-I{CANVAS}",
                    f"-I{tmp_path}", str(EXAMPLES / "esp32-canvas" / "main" / "main.c"),
                    str(CANVAS / "rastrum_canvas.c"), str(NATIVE / "esp_idf_fake.c"), "-o", str(tmp_path / "player")],
                   check=True, env=native_env())
    c = canvas.build(name, "esp32")
    frame_lines, spl = c.plan.lines, c.geometry["samples_per_line"]
    frames = 3
    done = subprocess.run([str(tmp_path / "player"), str(frames * frame_lines * c.line_bytes), "0", "1"],
                          capture_output=True, env=native_env())
    assert done.returncode == 0, done.stderr.decode()
    played = canvas.from_chip_layout(np.frombuffer(done.stdout, np.uint16), c.layout).reshape(-1, spl)
    loop_line = np.arange(len(played)) % c.geometry["lines"]
    for frame in range(frames):
        lines = slice(frame * frame_lines, (frame + 1) * frame_lines)
        expected = c.render(box_framebuffer(frame)).reshape(-1, spl)[loop_line[lines]]
        assert np.array_equal(played[lines], expected), f"frame {frame}"
    rows = c.row_of_line[loop_line[:frame_lines] % c.geometry["sequence_lines"]]
    top = (HEIGHT - BOX) // 2
    box_lines = (rows >= top) & (rows < top + BOX)
    moved = np.any(played[:frame_lines] != played[frame_lines:2 * frame_lines], axis=1)
    assert np.array_equal(moved, box_lines)
