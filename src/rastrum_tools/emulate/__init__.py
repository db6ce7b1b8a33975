"""`rastrum emulate rp2040 FRAME.h`: the board code played on an emulated
chip, and what it played compared with the frame, seam included; or, with
--demo, a canvas header painted live (canvas_live)."""

import io
import pathlib

import numpy as np

from .. import frame_files, outputs
from ..errors import UsageError


def add_parser(commands):
    parser = commands.add_parser("emulate", help="play a board header on an emulated chip and record its pins")
    parser.add_argument("board", choices=("rp2040",), help="the chip to emulate")
    parser.add_argument("header", help="header written by rastrum encode --target rp2040 (whole or --line-table), "
                                       "or by rastrum canvas --target rp2040 (with --demo)")
    parser.add_argument("-o", "--output", required=True, metavar="PLAYED",
                        help="the codes played: .npy (NumPy) or .bin (one byte a sample)")
    parser.add_argument("--frames", type=int, default=2, metavar="N", help="raster frames to play (default: 2)")
    parser.add_argument("--demo", choices=("box",),
                        help="a canvas header: paint it live with this demo (box: a box moved across a picture)")
    parser.add_argument("--flash-size", type=int, metavar="BYTES",
                        help="the board's flash (default: a Pico's 2 MB)")
    return parser


def first_difference(played, frame):
    """Where `played` first leaves the frame repeated, or None."""
    expected = np.resize(frame, len(played))
    wrong = np.flatnonzero(played != expected)
    return int(wrong[0]) if len(wrong) else None


def played_file(path, codes):
    if pathlib.Path(path).suffix.lower() == ".npy":
        buffer = io.BytesIO()
        np.save(buffer, codes)
        return buffer.getvalue()
    return codes.tobytes()


def run(args):
    from . import rp2040

    if args.frames < 1:
        raise UsageError(f"--frames must be 1 or more, not {args.frames}")
    if pathlib.Path(args.output).suffix.lower() not in (".npy", ".bin"):
        raise UsageError(f"-o {args.output}: name a .npy or a .bin file")
    outputs.check_paths([("-o", args.output)], [("the header", args.header)])
    header = rp2040.read_header(args.header)
    flash = args.flash_size if args.flash_size is not None else rp2040.DEFAULT_FLASH_BYTES
    if header.canvas != (args.demo is not None):
        raise UsageError(f"{args.header} is a canvas: rastrum emulate paints it live with --demo box" if header.canvas
                         else f"--demo {args.demo} paints a canvas (rastrum canvas --target rp2040); {args.header} "
                              f"holds a frame")
    if header.canvas:
        from . import canvas_live

        tables = canvas_live.read_tables(header)
        played = canvas_live.emulate(header, args.frames, flash)
        lines, good = canvas_live.summary(played, tables, args.frames, header)
    else:
        frame = frame_files.read_frame(args.header).codes.astype(np.uint8)
        played = rp2040.emulate(header, len(frame), args.frames, flash)
        lines, good = summary(played, frame, args.frames, header)
    outputs.write_all({args.output: played_file(args.output, played.codes)})
    print("\n".join(lines))
    return 0 if good else 1


def run_lines(report, samples, frames, header):
    """The rate the registers give and what was played, and whether the rate
    is the header's, no PIO clock ran dry and no register check failed."""
    rate_ok = round(report["rate_hz"]) == header.macro("DAC_RATE_HZ")
    lines = [f"emulated rp2040: clk_sys {report['sys_hz'] / 1e6:.4f} MHz from the PLL registers, PIO divider "
             f"{report['pio_divider']:g}: {report['rate_hz']:,.2f} Hz against the header's "
             f"{header.macro('DAC_RATE_HZ'):,} Hz ({'equal' if rate_ok else 'different'})",
             f"played {report['samples']:,} samples ({frames} x {samples // frames:,}), "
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


def summary(played, frame, frames, header):
    """The run in lines of text, and whether it played every frame as it is:
    the header's rate, every sample equal, no underrun, no register fault."""
    report = played.report
    lines, good = run_lines(report, frames * len(frame), frames, header)
    difference = first_difference(played.codes, frame)
    complete = len(played.codes) == frames * len(frame)
    if difference is None and complete:
        lines.append("every frame played equals the frame's codes, seam included" if frames > 1 else
                     "the frame played equals the frame's codes (one frame: its seam not played)")
    elif difference is None:
        lines.append(f"the run stopped after {len(played.codes):,} samples ({report['stopped_at']})")
    else:
        line, sample = divmod(difference % len(frame), header.macro("SAMPLES_PER_LINE"))
        lines.append(f"frame {difference // len(frame) + 1} differs from the frame's codes from line {line}, "
                     f"sample {sample} on (sample {difference:,} played)")
    return lines + register_lines(report), good and difference is None and complete
