"""`rastrum encode`: a picture (or the test card) into a standard frame, with
its preview and waveform.  Every option is checked, and every output path,
before the first file is written."""

import argparse
import types

import numpy as np

from . import exports, generate, hold, outputs, pictures, standards, targets
from .errors import GeneratorRefused, Refused, UsageError
from .options import ENCODE_DEFAULTS, EncodeOptions, check_count, check_rate, hertz, option_name
from .timing import (DEFAULT_RATE_HZ, FIRST_ACTIVE_LINE, LINES_BESIDES_PICTURE,
                     MAX_DAC_BITS, MIN_DAC_BITS, NTSC, PICTURE_ROWS, SAMPLES_PER_CYCLE, STANDARD_LINES, Timing)

FORMATS = ("compact", "header", "bin", "npy")
SUBCARRIERS = ("continuous", "line-locked")
RECEIVERS = ("line-locked", "pll")
# The largest frame the command makes: 2^26 codes, 128 MiB in memory.
MAX_FRAME_SAMPLES = 1 << 26
# The frame made unless --standard names another or --module asks for the module's.
DEFAULT_STANDARD = "ntsc-m"


def parse_size(text):
    try:
        width, height = (int(part) for part in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT, got {text!r}") from None
    if width < 1 or height < 1:
        raise argparse.ArgumentTypeError(f"size must be at least 1x1, not {text!r}")
    return width, height


def add_parser(commands):
    # Options left out stay out of the namespace, so that the options record
    # tells a value given from its default.
    default = ENCODE_DEFAULTS
    parser = commands.add_parser(
        "encode", help="encode a picture (or the built-in test card) into a frame",
        argument_default=argparse.SUPPRESS,
        description="Encode a picture into one frame of composite video: by default NTSC-M's 262-line "
                    "progressive frame at four times its subcarrier, the picture fitted into its 240 "
                    "rows; --module makes the rastrum module's own frame instead.")
    parser.add_argument("image", nargs="?", help="picture file (any format Pillow reads); the built-in "
                                                 "test card without it")
    parser.add_argument("-o", "--output", metavar="FILE", help="file to write the frame to")
    parser.add_argument("--format", choices=FORMATS,
                        help="compact: const C header of the narrowest type, for flash; header: the "
                             "rastrum module's own C header (implies --module); bin: raw little-endian "
                             f"codes; npy: NumPy array (default: {default.format})")
    parser.add_argument("--name", metavar="SYMBOL",
                        help="C name of the compact header's array; its length, macros and include "
                             f"guard are named after it (default: {exports.DEFAULT_NAME})")
    parser.add_argument("--dac-bits", type=int, metavar="N",
                        help=f"DAC resolution in bits, 3 to {MAX_DAC_BITS}; the module's frame, "
                             f"{MIN_DAC_BITS} to {MAX_DAC_BITS} (default: {default.dac_bits})")
    parser.add_argument("--rate", type=float, metavar="HZ",
                        help="DAC sample rate in Hz (default: four times the standard's subcarrier; "
                             f"the module's frame, {DEFAULT_RATE_HZ:.0f})")
    sizing = parser.add_mutually_exclusive_group()
    sizing.add_argument("--size", type=parse_size, metavar="WxH",
                        help="fit the picture into W x H pixels, centred in the picture area (default: "
                             "the whole picture area, 320x240 for NTSC-M)")
    sizing.add_argument("--no-fit", action="store_true",
                        help="the module's frame of the picture as it is: one frame line per row, as "
                             "rastrum.Encoder does (implies --module)")
    parser.add_argument("--module", action="store_true",
                        help="make the rastrum module's own 262-line frame, not a standard's (also what "
                             "--format header, --no-fit and --subcarrier imply)")
    parser.add_argument("--subcarrier", choices=SUBCARRIERS,
                        help="the module's frame (implies --module): continuous: the subcarrier runs on "
                             "through the frame, as the standard's does; line-locked: the pattern "
                             f"restarts at every burst, exactly rastrum.Encoder's frame (default: "
                             f"{default.subcarrier})")
    parser.add_argument("--preview", metavar="PNG", help="PNG of what a TV shows, decoded from the frame")
    parser.add_argument("--receiver", choices=RECEIVERS,
                        help="receiver for --preview: line-locked re-phases every line from its own "
                             "burst; pll locks a colour oscillator to the bursts through a narrow "
                             f"loop, with a colour killer (default: {default.receiver})")
    parser.add_argument("--waveform", metavar="PNG", help="PNG oscilloscope view of one line")
    parser.add_argument("--line", type=int, metavar="N",
                        help="frame line for --waveform, counted from 0 (default: the middle picture line)")
    add_standard_arguments(parser)
    add_target_arguments(parser)
    return parser


def add_standard_arguments(parser):
    default = ENCODE_DEFAULTS
    group = parser.add_argument_group("every standard (not with --module)")
    group.add_argument("--standard", choices=standards.NAMES,
                       help="make the frame of this standard with the generator for every standard "
                            f"(default: {DEFAULT_STANDARD})")
    group.add_argument("--scan", choices=generate.SCANS,
                       help="progressive: 262 or 263 lines (525-line standards), 312 or 313 (625), "
                            "whole-line vertical sync; interlaced: 525 or 625 lines in two fields "
                            f"(default: {default.scan})")
    group.add_argument("--lines", type=int,
                       help="lines of a progressive frame (default: 262 or 312)")
    group.add_argument("--samples-per-line", type=int,
                       help="samples a line (default: the nearest whole number at --rate)")
    group.add_argument("--loop", choices=generate.LOOPS,
                       help="sequence: as many frames as the subcarrier needs to come back to its "
                            "phase, so that the buffer loops seamlessly; frame: one frame, the "
                            f"summary gives the phase jump at its seam (default: {default.loop})")
    group.add_argument("--signal", choices=generate.SIGNALS,
                       help="composite: one channel; svideo: luma with sync and chroma around the "
                            "middle code, interleaved sample by sample as two channels "
                            f"(default: {default.signal})")
    group.add_argument("--full-scale", action="store_true",
                       help="sync tip at code 0 and the standard's peak level at the top code "
                            "(default: the module's scale, 140 x dac_scale codes a volt, from 8 "
                            "bits; full scale below 8)")
    group.add_argument("--compensate-hold", action="store_true",
                       help="lift chroma and burst by what the DAC's zero-order hold takes at the subcarrier "
                            "(sinc(fsc / rate), 0.900 at 4fsc), so that a set sees the standard's amplitudes")


def add_target_arguments(parser):
    parser.add_argument("--target", choices=tuple(targets.TARGETS),
                        help="write the words this chip plays (header or bin) instead of plain codes")
    parser.add_argument("--line-table", action="store_true",
                        help="with --target: each distinct line (or sync-and-burst head and picture "
                             "tail) once, and a table of which plays when, for the player core")
    parser.add_argument("--overclock", action="store_true",
                        help="with --target rp2040: let the system clock run beyond its rating "
                             "(157.5 MHz makes 4x the NTSC subcarrier exactly)")


def options_from(args):
    """The options record of a parsed `rastrum encode` command line."""
    return EncodeOptions.from_namespace(args)


def worded(refusal, options):
    """A library's refusal as the command line's: the option and its value first."""
    value = getattr(options, refusal.subject)
    shown = "" if isinstance(value, bool) else f" {value!r}" if refusal.subject == "name" else f" {value}"
    return f"{option_name(refusal.subject)}{shown} {refusal.reason}"


# Options that only a standard's frame takes.
STANDARD_ONLY = ("scan", "lines", "samples_per_line", "loop", "signal", "full_scale", "compensate_hold")


def check_target_options(options):
    if options.line_table and not options.target:
        raise UsageError("--line-table needs --target: the line table is played by the player core on a board")
    if options.overclock and options.target != "rp2040":
        raise UsageError("--overclock applies to --target rp2040 only")
    if options.target and options.format == "npy":
        raise UsageError("--target writes a C header, or with --format bin the chip's words; not npy")
    if options.target and options.format == "header":
        raise UsageError("--target writes the chip's own header; --format header is the module's, "
                         "which no chip plays: leave it out")


def check_options(options):
    """Refuses, in the command's words, options that do not go together or a
    value out of range; returns the options with a board's rate filled in,
    and the board's clocks setting."""
    if not options.module and not 0 < options.dac_bits <= MAX_DAC_BITS:
        raise UsageError(f"--dac-bits {options.dac_bits} is out of range: "
                         + ("codes are 16-bit" if options.dac_bits > 0 else "a DAC has at least one bit"))
    if options.module and not MIN_DAC_BITS <= options.dac_bits <= MAX_DAC_BITS:
        reason = ("below 8 bits the frame's scale is 0 codes per IRE unit, so every code would be 0"
                  if options.dac_bits < MIN_DAC_BITS else "codes are 16-bit")
        raise UsageError(f"--dac-bits {options.dac_bits} is out of range: {reason}; "
                         f"use {MIN_DAC_BITS} to {MAX_DAC_BITS}")
    check_rate(options.rate)
    for option, needs in (("receiver", "preview"), ("line", "waveform")):
        if options.is_given(option) and getattr(options, needs) is None:
            raise UsageError(f"--{option} needs --{needs}")
    if options.name is not None:
        if options.format in ("bin", "npy") or (options.format == "header" and not options.target):
            raise UsageError("--name applies to --format compact and to --target headers only")
        exports.check_name(options.name)
    check_target_options(options)
    if (options.output, options.preview, options.waveform) == (None, None, None):
        raise UsageError("nothing to write: give -o FILE for the frame, --preview PNG or --waveform PNG")
    return targets.prepare(options)


def timing_for(options):
    rate = hertz(options.rate)
    try:
        timing = Timing(options.rate, options.dac_bits)
    except MemoryError:
        raise UsageError(f"--rate {rate} Hz is too low: a line would hold no sample") from None
    except ValueError:
        # The module refuses a rate too low for the line's sync and burst or,
        # far above the default, one at which its blanking lines alone make
        # a frame of 2^32 samples.
        if options.rate > DEFAULT_RATE_HZ:
            raise UsageError(f"--rate {rate} Hz is too high: a frame would hold more than {MAX_FRAME_SAMPLES} "
                             "samples (lower --rate)") from None
        raise UsageError(f"--rate {rate} Hz is too low: the line cannot hold its sync and burst") from None
    if timing.widest_picture < 1:
        raise UsageError(f"--rate {rate} Hz is too low: no picture fits the line")
    return timing


def check_outputs(options):
    """Every output path, before anything is read or written: none of them an
    input (the picture) or another output."""
    wanted = [(option, path) for option, path in
              (("-o", options.output), ("--preview", options.preview), ("--waveform", options.waveform))
              if path is not None]
    outputs.check_paths(wanted, [("the picture", options.image)])


def check_frame_size(samples_per_line, lines):
    if samples_per_line * lines > MAX_FRAME_SAMPLES:
        raise UsageError(f"a frame of {lines} lines of {samples_per_line} samples is too large: at most "
                         f"{MAX_FRAME_SAMPLES} samples (lower --rate)")


def prepare_picture(options, area, aspect, place):
    """The picture the frame carries: fitted into the picture area (width,
    rows) with the pixels' aspect (`aspect.pixel_aspect`) and padded with
    black to fill it, or with --no-fit the file's picture as it is."""
    box = options.size or area
    if box[0] > area[0] or box[1] > area[1]:
        raise UsageError(f"--size {box[0]}x{box[1]} does not fit the picture area of "
                         f"{area[0]}x{area[1]} {place}")
    if options.image is None:
        return pictures.pad(pictures.test_card(*box), *area)
    try:
        picture = pictures.load_image(options.image)
    except (OSError, ValueError) as error:
        raise UsageError(f"cannot read {options.image}: {error}") from None
    if options.no_fit:
        return picture
    return pictures.pad(pictures.fit(picture, *box, aspect), *area)


def make_frame(picture, options):
    if options.subcarrier == "line-locked":
        import rastrum

        encoder = rastrum.Encoder(picture, options.dac_bits, options.rate)
        encoder.encode()
        return encoder.get_framebuffer()
    from ._frames import synthesize

    return synthesize(picture, options.dac_bits, options.rate, options.subcarrier)


def frame_file(frame, options, board, samples_per_line, lines, top_code_volts, notes, channels=1):
    if options.target:
        data, note = targets.frame_file(frame, options, samples_per_line, lines, board,
                                        options.name or exports.DEFAULT_NAME)
        notes.append(note)
        return data
    if options.format == "header":
        return exports.module_header(frame)
    if options.format == "compact":
        return exports.compact_header(frame, samples_per_line, lines, options.dac_bits, options.rate,
                                      top_code_volts, options.name or exports.DEFAULT_NAME,
                                      channels).encode("ascii")
    if options.format == "bin":
        return exports.raw_bytes(frame, options.dac_bits)
    return exports.npy_bytes(frame)


def preview_png(frame, layout, receiver, notes, pixel_aspect=1.0):
    """PNG bytes of what a set shows for the frame (a buffer's first frame),
    through the line-locked receiver or the PLL one, whose summary joins
    `notes` (the line-locked one's only when it kills the colour); drawn
    with square pixels, each of the frame's `pixel_aspect` wide."""
    from .receivers import line_locked, pll

    reception = pll(frame, layout) if receiver == "pll" else line_locked(frame, layout)
    summary = reception.summary()
    if summary:
        notes.append(summary)
    return outputs.png_of_picture(pictures.widened(reception.picture, pixel_aspect))


def subcarrier_note(rate_hz):
    """The line a set's colour decoder has to say about the frame's
    subcarrier, a quarter of the rate in either mode: only where a set will
    show no colour (a subcarrier within a set's pull-in, like the default
    rate's 45 Hz off NTSC's, goes unsaid)."""
    from .receivers import colour_note_at

    note = colour_note_at(rate_hz / SAMPLES_PER_CYCLE, NTSC)
    return note if note and not note.startswith("colour on") else None


def choose_frame(options):
    """The module's frame with --module or an option only it has; a standard's
    otherwise, NTSC-M's unless --standard names another."""
    asking = [option for option, asks in (("--format header", options.format == "header"),
                                          ("--no-fit", options.no_fit), ("--subcarrier", options.is_given("subcarrier")))
              if asks]
    if options.is_given("standard"):
        if options.module:
            raise UsageError(f"--module and --standard {options.standard} name two frames: give one")
        if asking:
            raise UsageError(f"{asking[0]} is for the module's frame, which it implies: not with "
                             f"--standard {options.standard}")
        return options
    if options.module or asking:
        return options.with_values(module=True)
    return options.with_values(standard=DEFAULT_STANDARD)


def run(args):
    options = options_from(args)
    try:
        options = choose_frame(options)
        return encode_module(options) if options.module else encode_standard(options)
    except Refused as refusal:
        raise UsageError(worded(refusal, options)) from None
    except GeneratorRefused as refusal:
        # Where the sequence is what cannot be made and one frame can, name the option for it.
        raise UsageError(f"{refusal} (--loop frame)" if refusal.one_frame_would_do else str(refusal)) from None


def encode_module(options):
    for attribute in STANDARD_ONLY:
        if options.is_given(attribute):
            raise UsageError(f"{option_name(attribute)} is for a standard's frame, not the module's")
    if options.rate is None:
        options = options.with_values(rate=DEFAULT_RATE_HZ)
    options, board = check_options(options)
    timing = timing_for(options)
    check_frame_size(timing.samples_per_line, STANDARD_LINES)
    check_outputs(options)
    picture = np.ascontiguousarray(prepare_picture(options, (timing.widest_picture, PICTURE_ROWS), timing,
                                                   f"at {hertz(options.rate)} Hz"))
    height, width = picture.shape[:2]
    lines = height + LINES_BESIDES_PICTURE
    check_frame_size(timing.samples_per_line, lines)
    if options.line is not None and not 0 <= options.line < lines:
        raise UsageError(f"--line {options.line} is not a line of the frame: lines are 0 to {lines - 1}")
    try:
        frame = make_frame(picture, options)
    except (ValueError, RuntimeError, MemoryError) as error:
        # The module's own refusals, in its own words.
        raise UsageError(str(error) or type(error).__name__) from None

    notes = []
    files = {}
    if options.output is not None:
        files[options.output] = frame_file(frame, options, board, timing.samples_per_line, lines,
                                           timing.top_code_volts, notes)
    if options.preview is not None:
        from .frame_layout import module_layout

        files[options.preview] = preview_png(frame, module_layout(timing, width, height), options.receiver, notes,
                                             timing.pixel_aspect)
    if options.waveform is not None:
        from .waveform import plot_line

        line = options.line if options.line is not None else FIRST_ACTIVE_LINE + height // 2
        files[options.waveform] = plot_line(frame, line, width, height, options.dac_bits, options.rate)
    outputs.write_all(files)

    # With a preview, its receiver says what a set makes of the colour.
    colour = None if options.preview else subcarrier_note(options.rate)
    if colour:
        notes.append(colour)
    notes.append(hold.note(NTSC, options.rate / SAMPLES_PER_CYCLE, options.rate))
    summary = (f"{width}x{height} picture, {timing.samples_per_line} samples per line, {lines} lines, "
               f"{len(frame)} samples, {options.subcarrier} subcarrier")
    if lines != STANDARD_LINES:
        notes.append(f"not a standard frame: {lines} lines instead of {STANDARD_LINES} (--no-fit)")
    if options.subcarrier == "continuous" and len(frame) % 4:
        notes.append(f"the subcarrier jumps where the frame loops: {len(frame)} samples "
                     "is not a multiple of 4")
    print("; ".join([summary] + [f"{path}: {len(data)} bytes" for path, data in files.items()] + notes))
    return 0


def resolve_standard(options):
    """The options of a standard's frame, checked in the command's words: the
    rate four times the standard's subcarrier unless given."""
    if options.rate is None:
        options = options.with_values(rate=float(standards.get(options.standard).default_rate_hz))
    if options.signal == "svideo" and (options.target or options.line_table):
        raise UsageError("--target and --line-table lay out one DAC's codes; an S-Video frame holds two "
                         "channels (luma and chroma): write it with --format compact, bin or npy")
    if options.lines is not None and options.scan == "interlaced":
        raise UsageError("--lines is for --scan progressive; an interlaced frame has the standard's lines")
    check_count(options.lines, "--lines")
    check_count(options.samples_per_line, "--samples-per-line")
    return options


# Pixels of a standard's 4:3 box are square.
SQUARE_PIXELS = types.SimpleNamespace(pixel_aspect=1.0)


def encode_standard(options):
    """A standard's frame: every option checked and every path before the
    first file is written, then the frame, then the summary."""
    options, board = check_options(resolve_standard(options))
    notes, files = [], {}
    try:
        _, layout = generate.plan(options)
    except GeneratorRefused as refusal:
        # A board's own rate seldom closes the subcarrier's sequence: unless asked for, one frame does.
        if board is None or options.is_given("loop") or not refusal.one_frame_would_do:
            raise
        options = options.with_values(loop="frame")
        _, layout = generate.plan(options)
        notes.append(f"one frame, not the sequence: {refusal}".removesuffix("; loop one frame instead"))
    # A loop closed by moving the subcarrier may take more frames than the board holds: one then does.
    if board is not None and not options.is_given("loop") and layout.frames > 1 and layout.subcarrier_moved_hz:
        target = targets.TARGETS[options.target]
        held = target.storage(options.line_table)
        loop_bytes = layout.samples * layout.channels * target.layout(options.dac_bits).sample_bytes
        if held is not None and loop_bytes > held:
            options = options.with_values(loop="frame")
            notes.append(f"one frame, not the sequence: its {layout.frames} frames take {loop_bytes:,} bytes, more "
                         f"than the {held:,} an {options.target} keeps for "
                         + ("a line table" if options.line_table else "a frame")
                         + " (--loop sequence writes them all)")
            _, layout = generate.plan(options)
    buffer_lines = layout.lines * layout.frames
    if options.line is not None and not 0 <= options.line < buffer_lines:
        raise UsageError(f"--line {options.line} is not a line of the buffer: lines are 0 to {buffer_lines - 1}")
    check_outputs(options)
    picture = prepare_picture(options, generate.picture_size(options), SQUARE_PIXELS, f"of {options.standard}")
    frames = generate.make(np.ascontiguousarray(picture), options)
    if options.output is not None:
        files[options.output] = frame_file(frames.codes, options, board, frames.samples_per_line,
                                           frames.lines * frames.frames, frames.full_scale_volts, notes,
                                           frames.channels)
    if options.preview is not None:
        from .frame_layout import generated_layout

        layout = generated_layout(frames.layout, frames.standard.name, frames.rate_hz, picture.shape[1])
        files[options.preview] = preview_png(frames.codes, layout, options.receiver, notes)
    if options.waveform is not None:
        from .waveform import plot_generated_line

        line = options.line if options.line is not None else middle_picture_line(frames)
        files[options.waveform] = plot_generated_line(frames, line)
    outputs.write_all(files)
    summary = f"{picture.shape[1]}x{picture.shape[0]} picture, {len(frames.codes)} codes"
    print("; ".join([summary] + [f"{path}: {len(data)} bytes" for path, data in files.items()]
                    + frames.notes() + notes))
    return 0


def middle_picture_line(frames):
    """The buffer's line that carries the middle row of the first field's picture."""
    rows = [entry[4] for entry in frames.raster]
    middle = max(rows) // 2
    return min(range(len(rows)), key=lambda line: (rows[line] < 0, abs(rows[line] - middle)))
