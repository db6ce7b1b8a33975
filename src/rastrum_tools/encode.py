"""`rastrum encode`: a picture (or the test card) into a frame, with its
preview and waveform."""

import argparse
import os
import pathlib

import numpy as np

from . import exports, pictures
from .composite import decode
from .errors import UsageError
from .timing import FIRST_ACTIVE_LINE, Timing

FORMATS = ("header", "compact", "bin", "npy")
SUBCARRIERS = ("line-locked", "continuous")
RECEIVERS = ("line-locked", "pll")


def parse_size(text):
    try:
        width, height = (int(part) for part in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT, got {text!r}") from None
    if width < 0 or height < 0:
        raise argparse.ArgumentTypeError(f"size must not be negative: {text!r}")
    return width, height


def add_parser(commands):
    parser = commands.add_parser("encode", help="encode a picture (or the built-in test card)")
    parser.add_argument("image", nargs="?", help="picture file; the built-in test card without it")
    parser.add_argument("-o", "--output", help="file to write the frame to")
    parser.add_argument("--format", choices=FORMATS, default="header",
                        help="header: the module's C header; compact: const C header of the "
                             "narrowest type; bin: raw little-endian codes; npy: NumPy array")
    parser.add_argument("--dac-bits", type=int, default=8)
    parser.add_argument("--rate", type=float, default=14318000.0, help="DAC rate in Hz")
    sizing = parser.add_mutually_exclusive_group()
    sizing.add_argument("--size", type=parse_size, help="picture size WxH to fit into")
    sizing.add_argument("--no-fit", action="store_true", help="encode the picture as it is")
    parser.add_argument("--subcarrier", choices=SUBCARRIERS, default="line-locked",
                        help="line-locked: the pattern restarts at every burst (Encoder's frame); "
                             "continuous: the subcarrier runs on through the frame")
    parser.add_argument("--preview", help="PNG of what a TV shows, decoded from the frame")
    parser.add_argument("--receiver", choices=RECEIVERS, default="line-locked",
                        help="line-locked: every line re-phased from its own burst; pll: a colour "
                             "oscillator locked to the bursts by a narrow loop, with a colour killer")
    parser.add_argument("--waveform", help="PNG oscilloscope view of one line")
    parser.add_argument("--line", type=int, help="line for --waveform (default: middle picture line)")
    return parser


def prepare_picture(args, timing):
    box = args.size or pictures.default_size(timing)
    if args.image is None:
        return pictures.test_card(*box)
    try:
        picture = pictures.load_image(args.image)
    except (OSError, ValueError) as error:
        raise UsageError(f"cannot read {args.image}: {error}") from None
    if args.no_fit:
        return picture
    if box[0] == 0 or box[1] == 0:
        return np.zeros((box[1], box[0], 3), np.uint8)
    return pictures.fit(picture, *box, timing)


def write_output(encoder, frame, args, timing):
    path = args.output
    if args.format == "header":
        # The module's header writer, which also prints its own console line.
        from ._frames import write_header
        if not write_header(frame, path):
            raise UsageError(f"no header written to {path}")
        return os.path.getsize(path)
    lines, per_line = encoder.get_ntsc_total_lines(), encoder.get_samples_per_line()
    if args.format == "compact":
        data = exports.compact_header(frame, per_line, lines, args.dac_bits, timing.rate_hz).encode("ascii")
    elif args.format == "bin":
        data = exports.raw_bytes(frame, args.dac_bits)
    else:
        import io
        buffer = io.BytesIO()
        np.save(buffer, frame)
        data = buffer.getvalue()
    try:
        pathlib.Path(path).write_bytes(data)
    except OSError as error:
        raise UsageError(f"could not write {path}: {error.strerror}") from None
    return len(data)


def run(args):
    import rastrum

    timing = Timing(args.rate, args.dac_bits)
    picture = prepare_picture(args, timing)
    try:
        encoder = rastrum.Encoder(np.ascontiguousarray(picture), args.dac_bits, args.rate)
    except (ValueError, RuntimeError, MemoryError) as error:
        raise UsageError(str(error) or type(error).__name__) from None
    if args.subcarrier == "line-locked":
        encoder.encode()
        frame = encoder.get_framebuffer()
    else:
        from ._frames import synthesize
        frame = synthesize(np.ascontiguousarray(picture), args.dac_bits, args.rate, args.subcarrier)
    height, width = picture.shape[:2]
    written, notes = [], []
    if args.output:
        written.append((args.output, write_output(encoder, frame, args, timing)))
    if args.preview:
        from PIL import Image
        if args.receiver == "pll":
            from .receiver import receive
            reception = receive(frame, width, height, args.dac_bits, args.rate)
            shown = reception.picture
            notes.append(reception.summary())
        else:
            shown = decode(frame, width, height, args.dac_bits, args.rate)
        Image.fromarray(shown).save(args.preview)
        written.append((args.preview, os.path.getsize(args.preview)))
    if args.waveform:
        from .waveform import plot_line
        line = args.line if args.line is not None else FIRST_ACTIVE_LINE + height // 2
        if not 0 <= line < encoder.get_ntsc_total_lines():
            raise UsageError(f"--line must be from 0 to {encoder.get_ntsc_total_lines() - 1}")
        plot_line(frame, line, width, args.dac_bits, args.rate, args.waveform)
        written.append((args.waveform, os.path.getsize(args.waveform)))
    summary = (f"{width}x{height} picture, {encoder.get_samples_per_line()} samples per line, "
               f"{encoder.get_ntsc_total_lines()} lines, {len(frame)} samples")
    if args.subcarrier == "continuous" and len(frame) % 4:
        notes.append(f"the subcarrier jumps where the frame loops: {len(frame)} samples "
                     "is not a multiple of 4")
    print("; ".join([summary] + [f"{path}: {size} bytes" for path, size in written] + notes))
    return 0


