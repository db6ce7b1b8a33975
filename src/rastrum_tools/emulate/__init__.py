"""`rastrum emulate rp2040 FRAME.h`: the board code played on an emulated
chip, and what it played compared with the header's codes, seam included;
or, with --demo, a canvas header painted live (canvas_live)."""

import argparse
import io
import pathlib

import numpy as np

from .. import outputs, targets
from ..errors import Refused, UsageError
from ..options import EmulateOptions, check_count


def add_parser(commands):
    parser = commands.add_parser("emulate", help="play a board header on an emulated chip and record its pins",
                                 argument_default=argparse.SUPPRESS)
    parser.add_argument("board", choices=("rp2040",), help="the chip to emulate")
    parser.add_argument("header", help="header written by rastrum encode --target rp2040 (whole or --line-table), "
                                       "or by rastrum canvas --target rp2040 (with --demo)")
    parser.add_argument("-o", "--output", required=True, metavar="PLAYED",
                        help="the codes played: .npy (NumPy) or .bin (one byte a sample)")
    parser.add_argument("--frames", type=int, metavar="N",
                        help="times to play a frame header's whole buffer, however many raster frames it holds "
                             "(its seam, from its end to its start, plays only from 2 on); with --demo, raster "
                             "frames to paint (default: 2)")
    parser.add_argument("--demo", choices=("box",),
                        help="a canvas header: paint it live with this demo (box: a box moved across a picture)")
    parser.add_argument("--flash-size", type=int, metavar="BYTES",
                        help="the board's flash (default: a Pico's 2 MB)")
    return parser


def first_difference(played, codes):
    """Where `played` first leaves `codes` repeated, or None."""
    expected = np.resize(codes, len(played))
    wrong = np.flatnonzero(played != expected)
    return int(wrong[0]) if len(wrong) else None


def played_file(path, codes):
    if pathlib.Path(path).suffix.lower() == ".npy":
        buffer = io.BytesIO()
        np.save(buffer, codes)
        return buffer.getvalue()
    return codes.tobytes()


def worded(error, options):
    """A refusal from below the command in the command's one line."""
    from . import rp2040

    if isinstance(error, Refused):
        return f"{pathlib.Path(options.header)} {error.reason}"
    if isinstance(error, rp2040.MissingTool) and error.folder is not None:
        return (f"rastrum emulate needs the npm package {error.name} {rp2040.RP2040JS_VERSION}; looked in "
                f"{error.folder} (./dev installs it there)")
    if isinstance(error, rp2040.MissingTool):
        return f"rastrum emulate needs {error.name}, which is not on PATH"
    if isinstance(error, rp2040.ToolFailed):
        return f"{error.tool} failed: {error.output[:400]}"
    if isinstance(error, rp2040.DoesNotFit) and error.memory == "flash":
        return (f"{error.what} takes {error.needed:,} bytes of flash, more than the {error.room:,} of the board "
                f"(--flash-size)")
    if isinstance(error, rp2040.DoesNotFit):
        return f"{error.what} take {error.needed:,} bytes of SRAM; the RP2040 has {error.room:,} beside the program"
    return f"the firmware did not start the PIO within {error.cycles:,} emulated system clocks"


def run(args):
    from . import rp2040

    options = EmulateOptions.from_namespace(args)
    if options.frames < 1:
        raise UsageError(f"--frames must be 1 or more, not {options.frames}")
    check_count(options.flash_size, "--flash-size")
    if pathlib.Path(options.output).suffix.lower() not in (".npy", ".bin"):
        raise UsageError(f"-o {options.output}: name a .npy or a .bin file")
    outputs.check_paths([("-o", options.output)], [("the header", options.header)])
    try:
        lines, good, played = played_run(options)
    except (Refused, rp2040.EmulationError) as error:
        raise UsageError(worded(error, options)) from None
    outputs.write_all({options.output: played_file(options.output, played.codes)})
    print("\n".join(lines))
    return 0 if good else 1


def played_run(options):
    """The header played as the options ask: the summary's lines, whether all held, and what was played."""
    from . import rp2040

    header = rp2040.read_header(options.header)
    flash = options.flash_size if options.flash_size is not None else targets.RP2040_FLASH_BYTES
    if header.canvas != (options.demo is not None):
        raise UsageError(f"{options.header} is a canvas: rastrum emulate paints it live with --demo box"
                         if header.canvas else
                         f"--demo {options.demo} paints a canvas (rastrum canvas --target rp2040); {options.header} "
                         f"holds a frame")
    if header.canvas:
        from . import canvas_live

        tables = canvas_live.read_tables(header)
        played = canvas_live.emulate(header, options.frames, flash)
        return (*canvas_live.summary(played, tables, options.frames, header), played)
    played = rp2040.emulate(header, options.frames, flash)
    return (*summary(played, header, options.frames), played)


def run_lines(report, played_what, header):
    """The rate the registers give and what was played (`played_what`, in
    brackets after the count), and whether the rate is the header's, no PIO
    clock ran dry and no register check failed."""
    rate_ok = round(report["rate_hz"]) == header.macro("DAC_RATE_HZ")
    lines = [f"emulated rp2040: clk_sys {report['sys_hz'] / 1e6:.4f} MHz from the PLL registers, PIO divider "
             f"{report['pio_divider']:g}: {report['rate_hz']:,.2f} Hz against the header's "
             f"{header.macro('DAC_RATE_HZ'):,} Hz ({'equal' if rate_ok else 'different'})",
             f"played {report['samples']:,} samples ({played_what}), "
             f"{report['underruns']:,} underruns, TX FIFO {report['fifo_depth']} words deep"]
    return lines, rate_ok and report["underruns"] == 0 and not report["faults"]


def register_lines(report):
    lines = [f"register check: {fault}" for fault in report["faults"]]
    if not report["faults"]:
        lines.append("register checks: clk_sys off pll_sys while it changed, crystal before PLL, VCO and "
                     "dividers in range, restart by DMA or from SRAM, ladder pads set")
    lines.append(f"emulated {report['emulated_seconds'] * 1e3:.2f} ms in {report['wall_seconds']:.1f} s "
                 f"({report['samples'] / max(report['wall_seconds'], 1e-9):,.0f} samples a second)")
    return lines


def summary(played, header, passes):
    """The run in lines of text, and whether it played the header's buffer
    `passes` times as it is: the header's rate, every sample equal, no
    underrun, no register fault.  The seam, from the buffer's end back to
    its start, is played only from the second pass on."""
    report, codes = played.report, header.codes
    lines, good = run_lines(report, f"{passes} pass{'es' if passes > 1 else ''} of the header's "
                                    f"{len(codes):,} samples, {header.macro('LINES'):,} lines", header)
    difference = first_difference(played.codes, codes)
    complete = len(played.codes) == passes * len(codes)
    if difference is None and complete:
        lines.append("every pass played equals the header's codes, seam included" if passes > 1 else
                     "the pass played equals the header's codes (one pass: its seam not played)")
    elif difference is None:
        lines.append(f"the run stopped after {len(played.codes):,} samples ({report['stopped_at']})")
    else:
        line, sample = divmod(difference % len(codes), header.macro("SAMPLES_PER_LINE"))
        lines.append(f"pass {difference // len(codes) + 1} differs from the header's codes from line {line}, "
                     f"sample {sample} on (sample {difference:,} played)")
    return lines + register_lines(report), good and difference is None and complete
