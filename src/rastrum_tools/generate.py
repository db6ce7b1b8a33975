"""Frames of every standard from the native generator, which loops seamlessly
with the true subcarrier at any DAC rate.  The figures come from the
standards table; this module only carries the options across and words the
summary."""

import dataclasses
import fractions
import math

import numpy as np

from . import _frames, hold, pictures, standards
from .errors import GeneratorRefused

SCANS = ("progressive", "interlaced")
LOOPS = ("sequence", "frame")
SIGNALS = ("composite", "svideo")
# The load a composite output drives.
LOAD_OHMS = 75
# Rates are taken as the nearest fraction with a denominator up to this, so
# that 4 x 315/88 MHz typed with its decimals is 4fsc exactly.
RATE_DENOMINATOR = 10**6


@dataclasses.dataclass(frozen=True)
class Frames:
    codes: np.ndarray        # flat uint16; S-Video: luma and chroma interleaved
    standard: standards.Standard
    rate_hz: fractions.Fraction
    samples_per_line: int
    lines: int               # a frame's
    fields: int              # a frame's
    frames: int              # in the buffer
    channels: int
    rows: int
    seam_phase_cycles: float
    subcarrier_moved_hz: float  # to close the loop where no sequence closes at the standard's own
    module_scale: bool
    codes_per_volt: float
    full_scale_volts: float
    chroma_gain: float       # 1, or what lifts chroma and burst past the DAC's hold
    raster: list             # per line: (first pulse, picture, middle pulse, picture, row)
    layout: object           # the generator's plan (GeneratorPlan): positions in a line, levels, raster

    @property
    def line_rate_hz(self):
        return float(self.rate_hz) / self.samples_per_line

    @property
    def field_rate_hz(self):
        return self.line_rate_hz * self.fields / self.lines

    @property
    def subcarrier_offset_hz(self):
        """The subcarrier is exact within the buffer; a seam that does not
        close shifts its phase once a loop, which a set's colour loop takes
        for this offset."""
        return (self.subcarrier_moved_hz +
                self.seam_phase_cycles * float(self.rate_hz) * self.channels / len(self.codes))

    def notes(self):
        s = self.standard
        line_off = self.line_rate_hz - float(s.line_rate_hz)
        notes = [f"{s.title} {self.scan_name()}: {self.frames} frame{'s' * (self.frames > 1)} of "
                 f"{self.lines} lines, {self.samples_per_line} samples a line",
                 f"line rate {self.line_rate_hz:.3f} Hz ({line_off:+.3f} Hz off the standard's), "
                 f"field rate {self.field_rate_hz:.4f} Hz"]
        if self.subcarrier_moved_hz:
            notes.append(f"subcarrier {float(s.subcarrier_hz) + self.subcarrier_moved_hz:.2f} Hz, moved "
                         f"{self.subcarrier_moved_hz:+.2f} Hz off the standard's so that the loop closes on its "
                         "phase")
        else:
            notes.append(f"subcarrier {float(s.subcarrier_hz):.2f} Hz, {self.subcarrier_offset_hz:+.2f} Hz off "
                         "the standard's over the loop")
        if self.seam_phase_cycles:
            notes.append(f"the subcarrier's phase jumps {self.seam_phase_cycles * 360:+.1f} degrees "
                         "where the frame loops")
        sch = self.layout.sch_degrees
        if self.fields == 1 and len(set(sch)) > 1:
            notes.append(f"SCH {', '.join(f'{d:+.0f}' for d in sch)} degrees on line {s.sch_line} of the loop's "
                         f"{self.frames} frames in turn: the first frame is the reference")
        if s.colour_system == "pal" and (self.lines * self.frames) % 2:
            notes.append("PAL's V-switch repeats a line where the frame loops")
        scale = "the module's scale" if self.module_scale else "full scale"
        notes.append(f"DAC at {scale}: {self.full_scale_volts:.3f} V at its top code into {LOAD_OHMS} ohm")
        if self.channels == 2:
            notes.append("S-Video: luma and chroma interleaved, two codes a sample")
        notes.append(hold.note(s, s.subcarrier_hz, self.rate_hz, self.chroma_gain))
        return notes

    def scan_name(self):
        return "interlaced" if self.fields == 2 else "progressive"


def picture_size(options):
    """The box to fit a picture into: the standard's rows, 4:3 with square pixels."""
    rows = standards.get(options.standard).picture_rows(options.scan)
    return math.floor(rows * 4 / 3 + 0.5), rows


def exact_rate(rate_hz):
    return fractions.Fraction(rate_hz).limit_denominator(RATE_DENOMINATOR)


def _request(options, rate, loop=None):
    return (options.standard, options.scan, options.lines or 0, options.samples_per_line or 0,
            rate.numerator, rate.denominator, options.dac_bits, options.full_scale, loop or options.loop,
            options.signal)


def _generated(call, *arguments, **keywords):
    # Every number was range-checked before: the generator refuses only in words.
    try:
        return call(*arguments, **keywords)
    except ValueError as error:
        raise GeneratorRefused(str(error)) from None


def plan(options):
    """The exact rate and the buffer's layout for these options; raises
    GeneratorRefused when it cannot be made."""
    rate = exact_rate(options.rate)
    try:
        return rate, _generated(_frames.standard_plan, *_request(options, rate),
                                compensate_hold=options.compensate_hold)
    except GeneratorRefused as refusal:
        if options.loop != "sequence" or not makes_one_frame(options, rate):
            raise
        raise GeneratorRefused(str(refusal), one_frame_would_do=True) from None


def makes_one_frame(options, rate):
    try:
        _frames.standard_plan(*_request(options, rate, loop="frame"))
    except ValueError:
        return False
    return True


def make(picture, options):
    """The frame codes of the picture (fitted to `picture_size`, padded with
    black to the standard's rows) in the standard the options name."""
    rate, layout = plan(options)
    rows = layout.rows
    height, width = picture.shape[:2]
    if height > rows or width == 0:
        raise GeneratorRefused(f"a {options.standard} picture has at most {rows} rows and some columns, "
                               f"not {width}x{height}")
    codes = _generated(_frames.standard_frames, pictures.pad(picture, width, rows), *_request(options, rate),
                       compensate_hold=options.compensate_hold)
    return Frames(codes=codes, standard=standards.get(options.standard), rate_hz=rate,
                  samples_per_line=layout.samples_per_line, lines=layout.lines, fields=layout.fields,
                  frames=layout.frames, channels=layout.channels, rows=rows,
                  seam_phase_cycles=layout.seam_phase_cycles, subcarrier_moved_hz=layout.subcarrier_moved_hz,
                  module_scale=layout.module_scale,
                  codes_per_volt=layout.codes_per_volt,
                  full_scale_volts=layout.full_scale_volts, chroma_gain=layout.chroma_gain,
                  raster=layout.raster, layout=layout)
