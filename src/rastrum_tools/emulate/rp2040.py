"""An RP2040 header played on an emulated chip: the firmware built from the
board code (src/player/rp2040) and the example's main, run on rp2040js by the
project's own lockstep runner (rp2040_runner.js), the ladder's codes recorded."""

import dataclasses
import json
import math
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
from importlib import resources

import numpy as np

from .. import clocks, frame_files, targets
from ..errors import Refused

# The version ./dev installs, as the runner's package.json pins it.
RP2040JS_VERSION = json.loads(pathlib.Path(__file__).with_name("package.json").read_text())["dependencies"]["rp2040js"]
# Emulated system clocks the firmware may take to start the PIO: copying the
# largest line table that fits SRAM takes some 3 million.
START_CYCLES = 20_000_000
ARM_FLAGS = ["-std=c99", "-mcpu=cortex-m0plus", "-mthumb", "-O2", "-funroll-loops", "-ffreestanding", "-Wall", "-Wextra",
             "-Werror"]
# Faults the firmware can be built with, to show that the run catches each.
PLANTS = ("DMA_HALFWORDS", "SHIFT_LEFT", "SLOW_REFILL", "PLL_UNDER_CLOCK", "XOSC_AFTER_PLL",
          "VCO_TOO_FAST", "RESTART_BY_CPU", "DEFAULT_PADS")

MACRO = re.compile(r"#define\s+(\w+?)_TARGET\s+\"([\w-]+)\"")
CANVAS = re.compile(r"\brastrum_canvas\s+\w+\s*=")


class EmulationError(Exception):
    """What stopped a run before or while the chip played, for the command to word."""


class MissingTool(EmulationError):
    """A program not on PATH, or (with `folder`) an npm package not in the folder looked in."""

    def __init__(self, name, folder=None):
        super().__init__(name, folder)
        self.name, self.folder = name, folder


class ToolFailed(EmulationError):
    def __init__(self, tool, output):
        super().__init__(tool, output)
        self.tool, self.output = tool, output


class DoesNotFit(EmulationError):
    """`what` needs more bytes of `memory` ("flash" or "SRAM") than the board has room for."""

    def __init__(self, what, memory, needed, room):
        super().__init__(what, memory, needed, room)
        self.what, self.memory, self.needed, self.room = what, memory, needed, room


class DidNotStart(EmulationError):
    def __init__(self, cycles):
        super().__init__(cycles)
        self.cycles = cycles


@dataclasses.dataclass(frozen=True)
class Header:
    """A board header as read once: its macros, and its codes (a frame, or a
    line table expanded) or, for a canvas, its text for the tables."""
    path: pathlib.Path
    prefix: str          # the macros' prefix, FRAME_DATA by default
    symbol: str
    line_table: bool
    macros: dict         # name without prefix: integer value
    text: str
    codes: np.ndarray = None  # None for a canvas
    canvas: bool = False  # rastrum canvas's tables, not a frame

    def macro(self, name):
        if name not in self.macros:
            raise Refused("header", f"has no {self.prefix}_{name}: write it with rastrum encode --target rp2040")
        return self.macros[name]


def read_header(path):
    """The board header at `path`, its file read once; Refused ("header") for
    a header that is not an RP2040 board's."""
    data = frame_files.read_bytes(path)
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        frame_files.refuse(path, "not a C header (not ASCII text)")
    match = MACRO.search(text)
    if match is None:
        raise Refused("header", "is not a board header (rastrum encode --target rp2040 writes one)")
    prefix, target = match.groups()
    if target != "rp2040":
        raise Refused("header", f"is a --target {target} header; rastrum emulate rp2040 plays --target rp2040")
    macros = {m.group(1): int(m.group(2)) for m in re.finditer(rf"#define\s+{prefix}_(\w+)\s+(\d+)u?\b", text)}
    line_table = re.search(rf"#define\s+{prefix}_LAYOUT\b", text) is not None
    canvas = CANVAS.search(text) is not None
    codes = None if canvas else frame_files.read_header(path, data).codes.astype(np.uint8)
    return Header(pathlib.Path(path), prefix, prefix.lower(), line_table, macros, text, codes, canvas)


def check_divider(header):
    """A whole frame plays from flash only at a divider whose bytes XIP streams (which the
    emulator does not time); a line table's is the run's own to show."""
    divider = header.macro("PIO_CLKDIV_INT")
    if not header.line_table and divider < clocks.RP2040_FLASH_MIN_DIVIDER:
        xip = clocks.rp2040_xip_bytes_per_second(header.macro("SYS_CLOCK_HZ"))
        raise Refused("header", f"holds a whole frame at PIO divider {divider}: "
                                f"{header.macro('DAC_RATE_HZ') / 1e6:.2f} MB/s from flash, which streams "
                                f"{float(xip) / 1e6:.2f} MB/s at this clock; encode it again (rastrum encode now "
                                f"picks a divider of at least {clocks.RP2040_FLASH_MIN_DIVIDER}) or with --line-table")


def sources():
    """The board code, the player core and the example's main, as installed
    beside the package (or in a checkout)."""
    installed = resources.files("rastrum_tools") / "player"
    if installed.is_dir():
        root = pathlib.Path(str(installed))
        return root, root / "rp2040" / "example" / "main.c"
    checkout = pathlib.Path(__file__).resolve().parents[2]
    return checkout / "player", checkout.parent / "examples" / "rp2040" / "main.c"


def tool(name):
    found = shutil.which(name)
    if found is None:
        raise MissingTool(name)
    return found


def rp2040js_folder():
    """The node_modules folder that holds rp2040js, where ./dev installs it."""
    folder = pathlib.Path(os.environ.get("RASTRUM_CACHE", "/var/cache/rastrum")) / "npm" / "node_modules"
    if not (folder / "rp2040js" / "package.json").is_file():
        raise MissingTool("rp2040js", folder)
    return folder


def wrapper(header, folder, name="frame", prefix="FRAME_DATA"):
    """NAME.h as the example's main names it: the header, and its symbol and
    macros under the default names when --name changed them."""
    lines = [f'#include "{header.path.resolve()}"']
    if header.prefix != prefix:
        lines.append(f"#define {prefix.lower()} {header.symbol}")
        lines += [f"#define {prefix}_{macro} {header.prefix}_{macro}" for macro in header.macros]
        if header.line_table:
            lines.append(f"#define {prefix}_LAYOUT {header.prefix}_LAYOUT")
    (folder / f"{name}.h").write_text("\n".join(lines) + "\n")


def build(header, folder, plants=()):
    """Compiles and links the frame player's firmware; returns the flash
    image and where its SRAM use ends."""
    player, main = sources()
    wrapper(header, folder)
    image, symbols = firmware(folder, (player / "rastrum_player.c", player / "rp2040" / "rastrum_rp2040.c", main),
                              [folder, player, player / "rp2040"], [f"RASTRUM_PLANT_{p}" for p in plants])
    return image, symbols["__end__"]


def firmware(folder, programs, includes, defines=(), to_sram=None):
    """Compiles `programs` with the bare-metal start-up for the emulator and
    links them into a flash image; `to_sram` renames sections of some of
    them (source: ["from=to", ...]) where a board keeps them in SRAM.
    Returns the image and the firmware's symbols with their addresses."""
    gcc, objcopy = tool("arm-none-eabi-gcc"), tool("arm-none-eabi-objcopy")
    player, _ = sources()
    objects = []
    for source in (*programs, player / "rp2040" / "start.c", player / "freestanding" / "memory.c"):
        obj = folder / (source.stem + ".o")
        run_tool([gcc, *ARM_FLAGS, *(f"-D{d}" for d in defines), *(f"-I{i}" for i in includes),
                  f"-I{player / 'freestanding'}", "-c", str(source), "-o", str(obj)])
        for rename in (to_sram or {}).get(source, []):
            run_tool([objcopy, "--rename-section", rename, str(obj)])
        objects.append(str(obj))
    elf = folder / "firmware.elf"
    run_tool([gcc, "-mcpu=cortex-m0plus", "-mthumb", "-nostdlib", "-T", str(player / "rp2040" / "rp2040.ld"),
              "-Wl,--no-warn-rwx-segments", *objects, "-lgcc", "-o", str(elf)])
    image = folder / "firmware.bin"
    run_tool([objcopy, "-O", "binary", str(elf), str(image)])
    return image, symbol_addresses(elf)


def symbol_addresses(elf):
    """Each symbol of the firmware and its address."""
    return {name: int(address, 16) for address, name in
            re.findall(r"^([0-9a-f]+) \w (\S+)$", run_tool([tool("arm-none-eabi-nm"), str(elf)]), re.M)}


def run_tool(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode:
        raise ToolFailed(pathlib.Path(command[0]).name, (done.stderr or done.stdout).strip())
    return done.stdout


def line_ring_bytes(line_bytes):
    """SRAM the board code's line buffers take: four, each a line padded to whole words."""
    return 4 * (line_bytes + 3 & ~3)


def check_memory(header, image, sram_end, flash_bytes):
    size = image.stat().st_size
    if size > flash_bytes:
        raise DoesNotFit("the firmware", "flash", size, flash_bytes)
    if header.line_table or header.canvas:
        # A canvas's tables are in the program's SRAM already; a line table's are copied in.
        needed = line_ring_bytes(header.macro("LINE_BYTES"))
        if header.line_table:
            needed += header.macro("TABLE_BYTES") + 16
        free = targets.RP2040_SRAM_END - ((sram_end + 3) & ~3)
        what = "the line buffers" if header.canvas else "the line table and its line buffers"
        if needed > free:
            raise DoesNotFit(what, "SRAM", needed, free)


@dataclasses.dataclass
class Played:
    codes: np.ndarray
    report: dict


def emulate(header, passes, flash_bytes=targets.RP2040_FLASH_BYTES, plants=(), start_cycles=START_CYCLES):
    """Builds and runs the firmware for `passes` of the header's whole buffer;
    `plants` names faults (PLANTS) to build it with."""
    unknown = set(plants) - set(PLANTS)
    if unknown:
        raise ValueError(f"no such planted fault: {', '.join(sorted(unknown))}")
    check_divider(header)
    runner = runner_tools()
    with tempfile.TemporaryDirectory(prefix="rastrum-emulate-") as work:
        folder = pathlib.Path(work)
        image, sram_end = build(header, folder, plants)
        return run_firmware(runner, header, image, sram_end, flash_bytes, passes * len(header.codes), start_cycles)


def runner_tools():
    """node and the folder that holds rp2040js, looked for before anything is built."""
    return tool("node"), rp2040js_folder()


def run_firmware(tools, header, image, sram_end, flash_bytes, samples, start_cycles, timed=None):
    """Runs a built firmware under the lockstep runner (node and rp2040js's
    folder) until `samples` are played; `timed` names functions ({name:
    address}) whose calls it times."""
    check_memory(header, image, sram_end, flash_bytes)
    node, modules = tools
    runner = pathlib.Path(__file__).with_name("rp2040_runner.js")
    played, report = image.with_name("played.bin"), image.with_name("report.json")
    watch = [",".join(f"{name}={address:#x}" for name, address in timed.items())] if timed else []
    run_tool([node, str(runner), str(modules), str(image), str(played), str(report), str(samples), str(start_cycles),
              *watch])
    result = json.loads(report.read_text())
    codes = np.frombuffer(played.read_bytes(), np.uint8).copy()
    if not result["started"]:
        raise DidNotStart(start_cycles)
    return Played(codes, result)
