"""`rastrum emulate rp2040 canvas.h --demo box`: a canvas painted live by the
board code (src/player/rp2040/rastrum_rp2040_canvas.c) with the moving box
of examples/rp2040_canvas, on the emulated chip under the lockstep runner;
each frame it played compared with the host's render of the framebuffer the
demo drew for that frame."""

import dataclasses
import pathlib
import re
import tempfile

import numpy as np

from . import rp2040
from .. import _frames, canvas, frame_files, targets
from ..errors import Refused

# Faults the demo can be built with, to show that the run catches each: two
# in the drawing (compiled in), and the renderer's code left in flash.
PLANTS = ("BOX_OFF_BY_ONE", "BOX_LEFT_BEHIND", "RENDERER_IN_FLASH")
# What the runner times: the renderer's calls, and the demo's drawing at each frame.
TIMED = {"render": "rastrum_render_line", "draw": "rastrum_box_demo_frame"}
INITIALISER = re.compile(r"\brastrum_canvas\s+(\w+)\s*=\s*\{([^}]*)\}")


@dataclasses.dataclass(frozen=True)
class Tables:
    """The canvas's tables as its header holds them, and the loop they render."""
    geometry: dict
    arrays: dict  # templates, bursts, pixels, template_of_line, flags_of_line, row_of_line

    @property
    def frame_lines(self):
        return self.geometry["frame_lines"]

    def render(self, framebuffer):
        """Every line of the loop as the board sends it: lines x samples."""
        a = self.arrays
        codes = _frames.render_canvas(self.geometry, a["templates"], a["bursts"], a["pixels"], a["template_of_line"],
                                      a["flags_of_line"], a["row_of_line"], framebuffer)
        return codes.reshape(self.geometry["lines"], self.geometry["samples_per_line"])


def read_tables(header):
    """The tables in a canvas header (rastrum canvas --target rp2040), read as
    the compiler would see them from the text its header was read with."""
    text = frame_files.COMMENTS.sub(" ", header.text)
    found = INITIALISER.search(text)
    numbers = [value.strip().rstrip("uU") for value in found.group(2).split(",")][:len(canvas.GEOMETRY_FIELDS)]
    if not all(value.isdigit() for value in numbers):
        raise Refused("header", f"has a rastrum_canvas {found.group(1)} that does not start with its numbers")
    geometry = dict(zip(canvas.GEOMETRY_FIELDS, map(int, numbers)))
    geometry["frame_lines"] = header.macro("FRAME_LINES")
    arrays = {m.group(1): m for m in frame_files.ARRAY.finditer(text)}
    types = {"templates": np.uint8, "bursts": np.uint8, "pixels": np.uint8, "template_of_line": np.uint8,
             "flags_of_line": np.uint8, "row_of_line": np.int16}
    tables = {}
    for part, dtype in types.items():
        name = f"{found.group(1)}_{part}"
        if name not in arrays:
            raise Refused("header", f"holds the canvas {found.group(1)} without its array {name}")
        tables[part] = frame_files.array_values(header.path, arrays[name]).astype(dtype)
    return Tables(geometry, tables)


def example_folder():
    """examples/rp2040_canvas, as installed beside the package (or in a checkout)."""
    player, main = rp2040.sources()
    installed = player / "rp2040" / "canvas_example"
    return installed if installed.is_dir() else main.parents[1] / "rp2040_canvas"


def demo_numbers():
    """The box demo's side, steps and picture tiles, as its header defines them."""
    text = (example_folder() / "box_demo.h").read_text()
    return {name.lower(): int(value) for name, value in re.findall(r"#define RASTRUM_BOX_(\w+) (\d+)u", text)}


def box_places(frames, width, height, numbers):
    """The box's top left corner at each frame: a step right and down a frame,
    back to the edge past the other one."""
    side, left, top, places = numbers["side"], 0, 0, []
    for frame in range(frames):
        if frame:
            left = left + numbers["step_x"] if left + numbers["step_x"] + side <= width else 0
            top = top + numbers["step_y"] if top + numbers["step_y"] + side <= height else 0
        places.append((left, top))
    return places


def drawn_framebuffers(geometry, frames, numbers):
    """The framebuffer the demo has drawn when each frame's first line is
    rendered: the tiled picture, the box of the palette's last index on it."""
    height, width, colours = geometry["height"], geometry["width"], geometry["palette_size"]
    y, x = np.mgrid[:height, :width]
    bits = numbers["tile_bits"]
    picture = (((x >> bits) + (y >> bits) * 16) % colours).astype(np.uint8)
    side, drawn = numbers["side"], []
    for left, top in box_places(frames, width, height, numbers):
        framebuffer = picture.copy()
        framebuffer[top:top + side, left:left + side] = colours - 1
        drawn.append(framebuffer)
    return drawn


def build(header, folder, plants):
    """The demo's firmware: the canvas's tables and the renderer linked into
    SRAM (examples/rp2040_canvas has the SDK copy the whole program there)."""
    player, _ = rp2040.sources()
    example = example_folder()
    rp2040.wrapper(header, folder, "canvas", "CANVAS")
    renderer, main = player / "canvas" / "rastrum_canvas.c", example / "main.c"
    to_sram = {main: [".rodata=.data.canvas"]}
    if "RENDERER_IN_FLASH" not in plants:
        to_sram[renderer] = [".text=.time_critical.canvas"]
    return rp2040.firmware(
        folder, (renderer, player / "rastrum_player.c", player / "rp2040" / "rastrum_rp2040.c",
                 player / "rp2040" / "rastrum_rp2040_canvas.c", main, example / "box_demo.c"),
        [folder, player, player / "canvas", player / "rp2040", example],
        [f"RASTRUM_PLANT_{p}" for p in plants if p != "RENDERER_IN_FLASH"], to_sram=to_sram)


def emulate(header, frames, flash_bytes=targets.RP2040_FLASH_BYTES, plants=()):
    """Builds the box demo for the canvas in `header` and plays `frames` raster
    frames of it; the played codes, and the runner's report with the calls it timed."""
    unknown = set(plants) - set(PLANTS)
    if unknown:
        raise ValueError(f"no such planted fault: {', '.join(sorted(unknown))}")
    frame_samples = header.macro("FRAME_LINES") * header.macro("SAMPLES_PER_LINE")
    side = demo_numbers()["side"]
    if min(header.macro("WIDTH"), header.macro("HEIGHT")) < side:
        raise Refused("header", f"holds a {header.macro('WIDTH')}x{header.macro('HEIGHT')} canvas: the box demo "
                                f"moves a {side}x{side} box across it")
    runner = rp2040.runner_tools()
    with tempfile.TemporaryDirectory(prefix="rastrum-canvas-live-") as work:
        folder = pathlib.Path(work)
        image, symbols = build(header, folder, plants)
        timed = {name: symbols[symbol] for name, symbol in TIMED.items()}
        return rp2040.run_firmware(runner, header, image, symbols["__end__"], flash_bytes, frames * frame_samples,
                                   rp2040.START_CYCLES, timed)


def host_frames(tables, frames, numbers):
    """Each raster frame as the host renders the framebuffer the demo drew for
    it: frames x lines of a frame x samples."""
    g, f = tables.geometry, tables.frame_lines
    loop_frames = g["lines"] // f
    return np.stack([tables.render(framebuffer)[frame % loop_frames * f:(frame % loop_frames + 1) * f]
                     for frame, framebuffer in enumerate(drawn_framebuffers(g, frames, numbers))])


def summary(played, tables, frames, header):
    """The run in lines of text, and whether every frame played equals the
    host's render of its framebuffer with no underrun and no register fault."""
    from . import register_lines, run_lines

    report, g = played.report, tables.geometry
    numbers = demo_numbers()
    expected = host_frames(tables, frames, numbers)
    spl = g["samples_per_line"]
    lines, good = run_lines(report, f"{frames} raster frame{'s' if frames > 1 else ''} of {expected[0].size:,}", header)
    render, draw = report["timed"]["render"], report["timed"]["draw"]
    period = round(report["pio_divider"] * spl)
    lines.append(f"renderer: {render['calls']:,} lines, the costliest {render['most']:,} emulated cycles of the "
                 f"{period:,}-cycle line at clk_sys {report['sys_hz'] / 1e6:.4f} MHz ({render['most'] / period:.1%}); "
                 f"the box's redraw at most {draw['most']:,} cycles a frame (from each call's first instruction "
                 f"to its return)")
    flash_reads = report["core_flash_reads"]
    lines.append("while it played the core read nothing from flash (XIP): code, tables and framebuffer in SRAM"
                 if not flash_reads else
                 f"while it played the core read flash (XIP) {flash_reads:,} times: code or tables left in flash")
    good = good and not flash_reads
    for frame, (left, top) in enumerate(box_places(frames, g["width"], g["height"], numbers)):
        got = played.codes[frame * expected[0].size:(frame + 1) * expected[0].size]
        if len(got) < expected[0].size:
            lines.append(f"frame {frame + 1}: not played whole ({len(got):,} samples)")
            good = False
            continue
        wrong = np.flatnonzero(got != expected[frame].reshape(-1))
        if len(wrong):
            line, sample = divmod(int(wrong[0]), spl)
            lines.append(f"frame {frame + 1} (box at {left}, {top}) differs from the host's render of its "
                         f"framebuffer from line {line}, sample {sample} on")
            good = False
        else:
            lines.append(f"frame {frame + 1} (box at {left}, {top}) equals the host's render of its framebuffer")
    lines += register_lines(report)
    return lines, good and len(played.codes) == expected.size
