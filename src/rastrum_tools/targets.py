"""`--target` and `--line-table`: a frame as the words a chip's DMA reads, as a
C header (const, where the chip reads it) or a binary file, whole or as a line
table that the player core (src/player) expands one line at a time."""

import dataclasses
import functools

import numpy as np

from .errors import Refused

# Cuts between a line's head and tail fall on multiples of this many samples, so
# that neither the ESP32's sample pairs nor 32-bit words are split.
SPLIT_STEP = 4


@dataclasses.dataclass(frozen=True)
class Layout:
    writer: str       # function of rastrum_tools._frames that lays the codes out
    player: str       # the player core's name for it
    sample_bytes: int
    c_type: str


LAYOUTS = {
    "bytes": Layout("one_byte_a_sample", "RASTRUM_LAYOUT_BYTES", 1, "uint8_t"),
    "halfwords": Layout("little_endian_halfwords", "RASTRUM_LAYOUT_HALFWORDS", 2, "uint16_t"),
    "esp32-i2s": Layout("esp32_i2s_dac_words", "RASTRUM_LAYOUT_ESP32_I2S", 2, "uint16_t"),
}


@dataclasses.dataclass(frozen=True)
class DmaLimits:
    """What ESP-IDF 4.4's legacy I2S driver takes: i2s_driver_install refuses a
    buffer length or count outside these, a buffer holds at most
    `buffer_bytes` (it shortens longer ones), and it allocates the buffers
    DMA-capable, which on the ESP32 means internal RAM."""
    buffer_samples: tuple   # (fewest, most) samples a DMA buffer
    buffer_count: tuple     # (fewest, most) DMA buffers
    buffer_bytes: int       # most bytes a buffer
    memory: str             # where the buffers must live

    def buffers(self, samples_per_line, sample_bytes):
        """(samples a buffer, buffers) for this line length: the line cut into
        the fewest equal buffers the driver takes, each a whole number of
        32-bit words (the I2S reads two samples a word); a line that cuts into
        no such equal parts spans buffers of the longest length, which the
        driver's write fills across."""
        fewest, most = self.buffer_samples
        most = min(most, self.buffer_bytes // sample_bytes)
        pieces = next((n for n in range(-(-samples_per_line // most), samples_per_line // fewest + 1)
                       if samples_per_line % n == 0 and (samples_per_line // n) % 2 == 0), None)
        if pieces is None:
            length = most - most % 2
            pieces = -(-samples_per_line // length)
        else:
            length = samples_per_line // pieces
        count = min(max(self.buffer_count[0], LINES_QUEUED * pieces), self.buffer_count[1])
        return length, count


ESP32_I2S_DMA = DmaLimits(buffer_samples=(8, 1024), buffer_count=(2, 128), buffer_bytes=4092,
                          memory="internal RAM")
# Lines the DMA buffers hold: the player core refills one while the other plays.
LINES_QUEUED = 2


@dataclasses.dataclass(frozen=True)
class Target:
    name: str
    widths: tuple            # ((most DAC bits, layout name), ...), narrowest first
    what: str                # what plays the words
    where: str               # where the const array lives and who reads it
    line_multiple: int = 1   # samples per line must be a multiple of this
    frame_multiple: int = 1  # bytes of the whole frame must be a multiple of this
    dma: DmaLimits = None    # the driver's DMA buffers the words go through, if any
    rated_hz: float = None   # fastest rate the part is rated for, if that is what limits it
    rating: str = ""         # the rating, as its datasheet gives it
    # Bytes the usual board keeps for a whole frame and for a line table
    # (None: no figure); a loop of several frames longer than that is played
    # as one frame instead.
    frame_storage: int = None
    table_storage: int = None

    def storage(self, line_table):
        return self.table_storage if line_table else self.frame_storage

    def layout(self, dac_bits):
        for most, name in self.widths:
            if dac_bits <= most:
                return LAYOUTS[name]
        raise Refused("target", f"plays codes of at most {self.widths[-1][0]} bits ({self.what}), "
                                f"not {dac_bits}-bit codes")


# The F2/F4 datasheets' DAC: 1 Msps at most, into a load of 5 kOhm or more
# (buffer on); composite video needs some 10 MHz and more, into 75 Ohm.
STM32_DAC_RATING = dict(rated_hz=1_000_000, rating="the STM32's DAC is rated for at most 1 Msps into "
                                                   "5 kOhm or more, not a video rate into 75 Ohm; the "
                                                   "stm32-gpio target's resistor ladder is")

# ESP-IDF's default partition table gives the app 1 MB (partitions_singleapp.csv),
# of which an app with the I2S driver takes some 200 KB.
ESP32_APP_BYTES = 1024 * 1024
ESP32_APP_CODE_BYTES = 256 * 1024
# A Pico's 2 MB of flash; the board code takes a few KB.
RP2040_FLASH_BYTES = 2 * 1024 * 1024
RP2040_CODE_BYTES = 64 * 1024
# SRAM for the program and a line table: the four striped 64 KB banks from
# 0x20000000 (the stack has a 4 KB scratch bank of its own).
RP2040_SRAM_START = 0x20000000
RP2040_STRIPED_SRAM_BYTES = 256 * 1024
RP2040_SRAM_END = RP2040_SRAM_START + RP2040_STRIPED_SRAM_BYTES
# The line table is copied into that SRAM; the line buffers and the board
# code's own data take some 8 KB of it.
RP2040_TABLE_SRAM = RP2040_STRIPED_SRAM_BYTES - 8 * 1024

TARGETS = {t.name: t for t in (
    Target("esp32", ((8, "esp32-i2s"),), "the built-in 8-bit DAC fed by I2S0 in DAC mode",
           "flash, which the CPU reads and I2S DMA cannot: copy lines into DMA buffers in internal RAM",
           line_multiple=2, dma=ESP32_I2S_DMA, frame_storage=ESP32_APP_BYTES - ESP32_APP_CODE_BYTES),
    Target("rp2040", ((8, "bytes"),), "PIO `out pins, 8` to a resistor ladder, four samples a 32-bit word",
           "flash (XIP), 4-byte aligned for 32-bit DMA; a line table is copied into SRAM at start",
           frame_multiple=4, frame_storage=RP2040_FLASH_BYTES - RP2040_CODE_BYTES, table_storage=RP2040_TABLE_SRAM),
    Target("stm32-dac12", ((12, "halfwords"),), "the DAC's 12-bit right-aligned holding register DHR12R",
           "flash, which DMA reads", **STM32_DAC_RATING),
    Target("stm32-dac8", ((8, "bytes"),), "the DAC's 8-bit holding register DHR8R", "flash, which DMA reads",
           **STM32_DAC_RATING),
    Target("stm32-gpio", ((8, "bytes"),), "a resistor ladder on a GPIO port's low byte (byte DMA to ODR)",
           "flash, which DMA reads"),
    Target("generic", ((8, "bytes"), (16, "halfwords")), "one code a sample in the narrowest type",
           "flash, const"),
)}


def check_rate(target, rate_hz):
    if target.rated_hz is not None and rate_hz > target.rated_hz:
        raise Refused("target", f"cannot play {rate_hz:.0f} Hz: {target.rating}")


def check_playable(target, dac_bits, samples_per_line, lines, line_table, fmt):
    """Raises Refused, in one line, for what the target cannot play."""
    layout = target.layout(dac_bits)
    if samples_per_line % target.line_multiple:
        raise Refused("target", f"needs a multiple of {target.line_multiple} samples per line "
                                f"({target.what}); this frame has {samples_per_line}")
    if line_table and fmt == "bin":
        raise Refused("line_table", "writes a C header (its arrays need names), not a binary file")
    # Only a whole frame: the RP2040's player plays each line of a line table from a buffer of its
    # own by DMA transfers as wide as the line allows (rastrum emulate plays 525 lines of 910).
    if not line_table and (samples_per_line * lines * layout.sample_bytes) % target.frame_multiple:
        raise Refused("target", f"plays whole {target.frame_multiple}-byte words; a frame of "
                                f"{samples_per_line * lines} samples is not")
    return layout


def macros(prefix, pairs):
    return [(prefix + key, value) for key, value in pairs]


def frame_macros(target, samples_per_line, lines, dac_bits, rate_hz, setting):
    pairs = [("TARGET", f'"{target.name}"'), ("SAMPLES_PER_LINE", f"{samples_per_line}u"),
             ("LINES", f"{lines}u"), ("DAC_RATE_HZ", f"{round(rate_hz)}u"), ("DAC_BITS", f"{dac_bits}u")]
    if setting is not None:
        pairs += [(key, f"{round(value)}u") for key, value in setting.registers]
    if target.dma is not None:
        length, count = target.dma.buffers(samples_per_line, target.layout(dac_bits).sample_bytes)
        pairs += [("DMA_BUF_LEN", f"{length}u"), ("DMA_BUF_COUNT", f"{count}u")]
    return pairs


def full_frame(frame, target, layout, symbol, pairs, fmt):
    from . import _frames
    data = getattr(_frames, layout.writer)(frame)
    if fmt == "bin":
        return data
    words = np.frombuffer(data, f"<u{layout.sample_bytes}")
    title = (f"Frame for the {target.name}: {target.what}; in {target.where}. "
             f"{len(words)} words of {layout.sample_bytes} bytes.")
    return _frames.board_frame_header_text(symbol, title, macros(symbol.upper() + "_", pairs + [("BYTES", f"{len(data)}u")]),
                                           layout.c_type, words)


def line_table_parts(frame, samples_per_line, lines):
    from . import _frames
    return _frames.line_table(frame, samples_per_line, lines, SPLIT_STEP)


def line_table_bytes(parts, dac_bits):
    code_bytes = 1 if dac_bits <= 8 else 2
    return (len(parts["heads"]) + len(parts["tails"])) * code_bytes + 2 * (
        len(parts["head_of_line"]) + len(parts["tail_of_line"]))


def line_table_header(parts, target, layout, symbol, pairs, dac_bits, samples_per_line, lines):
    from . import _frames
    prefix = symbol.upper() + "_"
    title = (f"Line table for the {target.name}: rastrum_play_line({symbol}, k, {prefix}LAYOUT, buffer) "
             f"writes line k as {target.what}. Arrays in {target.where}.")
    pairs = pairs + [("LAYOUT", layout.player), ("LINE_BYTES", f"{samples_per_line * layout.sample_bytes}u"),
                     ("TABLE_BYTES", f"{line_table_bytes(parts, dac_bits)}u")]
    return _frames.line_table_header_text(symbol, title, macros(prefix, pairs), samples_per_line, lines,
                                          parts["split"], 1 if dac_bits <= 8 else 2, parts["heads"], parts["tails"],
                                          parts["head_of_line"], parts["tail_of_line"])


def target_file(frame, samples_per_line, lines, dac_bits, rate_hz, target_name, *, line_table=False,
                fmt="header", symbol="frame", setting=None):
    """The bytes of the file for target `target_name` of this frame, and a
    note for the summary.  `setting`, a clocks.Setting, adds the board's clock
    registers as macros.  Raises Refused for what the target cannot play."""
    target = TARGETS[target_name]
    layout = check_playable(target, dac_bits, samples_per_line, lines, line_table, fmt)
    check_rate(target, rate_hz)
    frame = np.ascontiguousarray(frame, np.uint16)
    pairs = frame_macros(target, samples_per_line, lines, dac_bits, rate_hz, setting)
    full_bytes = len(frame) * layout.sample_bytes
    if not line_table:
        return (full_frame(frame, target, layout, symbol, pairs, fmt),
                f"{target.name} frame: {full_bytes} bytes of {layout.c_type}")
    parts = line_table_parts(frame, samples_per_line, lines)
    size = line_table_bytes(parts, dac_bits)
    if target.table_storage is not None and size > target.table_storage:
        # The board code copies the table into SRAM and plays nothing where it does not fit.
        raise Refused("line_table", f"would take {size:,} bytes, more than the {target.table_storage:,} of SRAM "
                                    f"an {target.name} copies a line table into: leave it out to play the whole "
                                    "frame from flash")
    split = parts["split"]
    heads = len(parts["heads"]) // split if split else 0
    tails = len(parts["tails"]) // (samples_per_line - split)
    shape = (f"{heads} heads of {split} samples and {tails} tails" if split
             else f"{tails} distinct lines")
    return (line_table_header(parts, target, layout, symbol, pairs, dac_bits, samples_per_line, lines),
            f"{target.name} line table: {shape}, {size} bytes against {full_bytes} for the full frame "
            f"({size / full_bytes:.1%})")


def prepare(options):
    """For a board whose clocks the tool sets, the nearest rate the board
    really makes to the one asked for (not given, four times the subcarrier
    of the frame's standard), so that the frame is made for it; for a
    standard's frame whose samples a line are left to the rate, the nearest
    length the target plays.  Returns the options with those filled in, and
    the board's clocks.Setting or None."""
    from fractions import Fraction

    from . import clocks, standards

    if not options.target:
        return options, None
    check_rate(TARGETS[options.target], options.rate)
    settings_for = clocks.BOARD_SETTINGS.get(options.target)
    if options.target == "rp2040":
        # A whole frame streams from flash; a line table plays from SRAM.
        settings_for = functools.partial(clocks.rp2040_settings, from_flash=not options.line_table)
    setting = None
    if settings_for is not None:
        standard = standards.get(options.standard or "ntsc-m")
        aimed = Fraction(options.rate) if options.is_given("rate") else standard.default_rate_hz
        try:
            if options.target == "rp2040":
                clocks.rp2040_check_playable(aimed, options.overclock, from_flash=not options.line_table)
            setting = settings_for(aimed)[-1 if options.overclock else 0]
        except ValueError as error:
            raise Refused("target", f"cannot be clocked for this frame: {error}") from None
        options = options.with_values(rate=float(setting.rate_hz))
    return options.with_values(samples_per_line=line_length(options)), setting


def line_length(options):
    """For a standard's frame whose samples a line are left to the rate, the
    nearest length the target plays: an even one for the ESP32; for a whole
    frame streamed in words, one that makes the frame whole words."""
    import math

    from . import generate, standards

    target = TARGETS[options.target]
    if not options.standard or options.samples_per_line:
        return options.samples_per_line
    multiple = target.line_multiple
    if target.frame_multiple > 1 and not options.line_table:
        lines = generate.plan(options.with_values(loop="frame"))[1].lines
        bytes_a_line = target.layout(options.dac_bits).sample_bytes
        # What the lines' count and the sample's bytes leave for the line to make up.
        multiple = math.lcm(multiple, target.frame_multiple // math.gcd(lines * bytes_a_line, target.frame_multiple))
    if multiple == 1:
        return options.samples_per_line
    natural = options.rate * standards.get(options.standard).figure("line_period").nominal
    nearest = max(multiple, math.floor(natural / multiple + 0.5) * multiple)
    # A line shorter than the standard's by more than a sample may not hold its picture.
    return nearest if nearest >= math.floor(natural) else nearest + multiple


def frame_file(frame, options, samples_per_line, lines, setting, symbol):
    """The -o file of a target's frame, and its note for the summary."""
    data, note = target_file(frame, samples_per_line, lines, options.dac_bits, options.rate, options.target,
                             line_table=options.line_table, fmt="bin" if options.format == "bin" else "header",
                             symbol=symbol, setting=setting)
    if setting is not None:
        note += f", at the board's {float(setting.rate_hz):.2f} Hz"
    return data, note
