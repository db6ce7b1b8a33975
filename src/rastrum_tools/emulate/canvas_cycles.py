"""The canvas renderer timed on the emulated RP2040: every line of a
canvas's loop rendered once by the firmware rp2040_line_cycles.c (renderer
and tables in SRAM), the cycles rp2040js counts for each line, and the lines
it rendered."""

import dataclasses
import json
import pathlib
import tempfile

import numpy as np

from . import rp2040
from ..errors import UsageError

# Emulated cycles the run may take: the framebuffer's fill and a loop of
# eight PAL frames at some 6 000 cycles a line fit well within it.
MOST_CYCLES = 200_000_000


@dataclasses.dataclass
class Timed:
    line_cycles: np.ndarray  # cycles each line of the loop took
    lines: np.ndarray        # the lines as rendered: lines x line bytes
    framebuffer: np.ndarray  # the framebuffer they were rendered from


def firmware_framebuffer(height, width, colours):
    """The framebuffer rp2040_line_cycles.c fills: every palette index, in diagonals."""
    k = np.arange(height * width, dtype=np.int64)
    return ((k * 37 + k // width) % colours).astype(np.uint8).reshape(height, width)


def build(header_path, folder):
    player, _ = rp2040.sources()
    (folder / "canvas.h").write_text(f'#include "{pathlib.Path(header_path).resolve()}"\n')
    renderer, firmware = player / "canvas" / "rastrum_canvas.c", player / "canvas" / "rp2040_line_cycles.c"
    # Into SRAM, as a board keeps them: the renderer's code, and the
    # tables the firmware's header holds.
    image, _ = rp2040.firmware(folder, (renderer, firmware), [folder, player / "canvas"],
                               to_sram={renderer: [".text=.time_critical.canvas"], firmware: [".rodata=.data.canvas"]})
    return image


def time_lines(header_path, geometry):
    """Renders every line of the canvas in `header_path` (whose tables
    `geometry` describes) on the emulated chip."""
    node, modules = rp2040.tool("node"), rp2040.rp2040js_folder()
    runner = pathlib.Path(__file__).with_name("canvas_cycles.js")
    line_bytes = geometry["samples_per_line"] * geometry["code_bytes"]
    with tempfile.TemporaryDirectory(prefix="rastrum-canvas-cycles-") as work:
        folder = pathlib.Path(work)
        image = build(header_path, folder)
        lines_path, report_path = folder / "lines.bin", folder / "report.json"
        rp2040.run_tool([node, str(runner), str(modules), str(image), str(line_bytes), str(lines_path),
                         str(report_path), str(MOST_CYCLES)])
        report = json.loads(report_path.read_text())
        lines = np.frombuffer(lines_path.read_bytes(), np.uint8).reshape(-1, line_bytes).copy()
    if report["fault"] or not report["done"]:
        raise UsageError(f"the canvas firmware did not render its loop: {report['fault'] or 'out of cycles'}")
    return Timed(np.array(report["line_cycles"]), lines,
                 firmware_framebuffer(geometry["height"], geometry["width"], geometry["palette_size"]))
