"""Numbers from the command line, checked in the command's own words before
any of them reaches native code, which takes 32-bit counts and would refuse
anything wider with a dump of its signature."""

import argparse
import dataclasses
import math

from .errors import UsageError
from .timing import DEFAULT_DAC_BITS

# Counts the native code takes are unsigned 32-bit numbers.
LARGEST_COUNT = 2**32 - 1
# No DAC runs below a hertz or above ten terahertz (the fastest waveform
# generators make a few hundred gigasamples a second); outside this a rate is
# a slip of the keyboard.
LOWEST_RATE_HZ = 1.0
HIGHEST_RATE_HZ = 1e13


def hertz(rate):
    """A rate as the user would write it: whole hertz in digits."""
    return f"{rate:.0f}" if rate.is_integer() and rate < 1e15 else f"{rate:g}"


def option_name(attribute):
    """The command-line option of an options record's field."""
    return "--" + attribute.replace("_", "-")


def check_rate(rate, option="--rate"):
    """The rate, refused unless some DAC could run at it."""
    if not (math.isfinite(rate) and rate > 0):
        raise UsageError(f"{option} must be a finite number of hertz above 0, not {hertz(rate)}")
    if not LOWEST_RATE_HZ <= rate <= HIGHEST_RATE_HZ:
        raise UsageError(f"{option} {hertz(rate)} Hz is no DAC's rate: give {LOWEST_RATE_HZ:g} Hz to "
                         f"{HIGHEST_RATE_HZ:g} Hz")
    return rate


def check_count(value, option, lowest=1, highest=LARGEST_COUNT):
    """A whole number option (None: not given), refused outside lowest..highest."""
    if value is not None and not lowest <= value <= highest:
        raise UsageError(f"{option} must be a whole number from {lowest} to {highest}, not {value}")
    return value


@dataclasses.dataclass(frozen=True)
class CommandOptions:
    """What a subcommand was asked for, every option at its default unless
    given; `given` holds the names of those the command line gave, so that an
    option given at its default value is still told from one left out.  Each
    subcommand's parser leaves out what was not given (argparse.SUPPRESS), and
    the record's own defaults fill it in."""
    given: frozenset = frozenset()

    @classmethod
    def from_given(cls, given):
        """The record of the options in the mapping `given` (name: value), the rest at their defaults."""
        return cls(**given, given=frozenset(given))

    @classmethod
    def from_namespace(cls, args):
        """The record of a parsed command line."""
        return cls.from_given({key: value for key, value in vars(args).items() if key != "command"})

    def is_given(self, name):
        return name in self.given

    def with_values(self, **values):
        """The same options with these values filled in, not counted as given."""
        return dataclasses.replace(self, **values)


@dataclasses.dataclass(frozen=True)
class EncodeOptions(CommandOptions):
    """What `rastrum encode` was asked for."""
    image: str = None
    output: str = None
    format: str = "compact"
    name: str = None
    dac_bits: int = DEFAULT_DAC_BITS
    rate: float = None              # None: the frame's own (four times its subcarrier)
    size: tuple = None              # (width, height) to fit the picture into
    no_fit: bool = False
    subcarrier: str = "continuous"
    preview: str = None
    receiver: str = "line-locked"
    waveform: str = None
    line: int = None
    module: bool = False            # the rastrum module's own frame
    standard: str = None            # the generator's frame of this standard (resolved: NTSC-M's)
    scan: str = "progressive"
    lines: int = None
    samples_per_line: int = None
    loop: str = "sequence"
    signal: str = "composite"
    full_scale: bool = False
    compensate_hold: bool = False
    target: str = None
    line_table: bool = False
    overclock: bool = False


@dataclasses.dataclass(frozen=True)
class CheckOptions(CommandOptions):
    """What `rastrum check` was asked for, of a frame file or a capture."""
    frame: str = None
    rate: float = None              # None: the compact header's, else the module's
    dac_bits: int = None            # None: the compact header's, else recognised from the sync
    standard: str = None            # None: the one the samples show
    signal: str = None              # None: the compact header's, else composite
    plot: str = None
    line: int = None
    json: bool = False
    capture_rate: float = None
    capture_format: str = None
    preview: str = None


@dataclasses.dataclass(frozen=True)
class BoardsOptions(CommandOptions):
    """What `rastrum boards` was asked for."""
    standard: str = None            # None: every standard
    rate: float = None              # None: four times each standard's subcarrier


@dataclasses.dataclass(frozen=True)
class CanvasOptions(CommandOptions):
    """What `rastrum canvas` was asked for."""
    image: str = None               # None: the test card
    output: str = None
    standard: str = "ntsc-m"
    target: str = "rp2040"
    scan: str = "progressive"
    size: tuple = None              # None: the canvas's default framebuffer
    palette: str = "rgb332"         # or a picture of the palette's colours
    dither: str = "ordered"
    rate: float = None              # with --target generic; None: four times the subcarrier
    name: str = "canvas"
    render: str = None
    preview: str = None


@dataclasses.dataclass(frozen=True)
class EmulateOptions(CommandOptions):
    """What `rastrum emulate` was asked for."""
    board: str = "rp2040"
    header: str = None
    output: str = None
    frames: int = 2                 # passes of a frame header's buffer; raster frames of a canvas
    demo: str = None                # None: a frame header, played as it is
    flash_size: int = None          # None: the board's own


ENCODE_DEFAULTS = EncodeOptions()
CHECK_DEFAULTS = CheckOptions()
BOARDS_DEFAULTS = BoardsOptions()
CANVAS_DEFAULTS = CanvasOptions()


def parsed(command, argv):
    """The namespace the parser of subcommand module `command` makes of `argv`."""
    return command.add_parser(argparse.ArgumentParser(prog="rastrum").add_subparsers()).parse_args(argv)
