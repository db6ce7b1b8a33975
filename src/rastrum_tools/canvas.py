"""`rastrum canvas`: the tables a board needs to paint an indexed 8-bit
framebuffer as composite video live, line by line (the player core's
rastrum_render_line), built at the board's real rate with the standard's
true subcarrier, and the loop those tables render.

A pixel is `pitch` samples; its codes, for each palette colour and each of
2^phase_bits subcarrier phases it can start at, are one table entry.  Each
line's burst is drawn at the nearest phase step and its pixels at the step
nearest their phase against that burst, so a pixel's hue against its burst
errs by at most half a step.  At a rate whose samples fall on a few phases
(four times the subcarrier: four) those are the steps and nothing errs."""

import argparse
import dataclasses
import math
from fractions import Fraction

import numpy as np

from . import _frames, canvas_palette, clocks, standards, targets
from .errors import Refused, UsageError
from .options import CANVAS_DEFAULTS, CanvasOptions, check_rate, option_name

DEFAULT_SIZE = (256, 240)
MOST_HUE_ERROR_DEGREES = 3.0
# Tables, a 256 x 240 framebuffer and two line buffers fit the RP2040's 264 KB of SRAM.
TABLE_BUDGET_BYTES = 128 * 1024
# The share of a line period one core may spend rendering it.
RENDER_SHARE = 0.7
PHASE_ONE = 1 << 32
WORD_BYTES = 4
DAC_BITS = 8
# rastrum_canvas's numbers, in the order its initialiser gives them.
GEOMETRY_FIELDS = ("samples_per_line", "lines", "sequence_lines", "width", "height", "pitch", "picture_first",
                   "burst_first", "burst_samples", "phase_bits", "palette_size", "code_bytes", "line_phase_step",
                   "burst_phase", "picture_phase", "pixel_phase_step")


@dataclasses.dataclass(frozen=True)
class ChipLayout:
    code_bytes: int        # 1: a byte a sample; 2: ESP32 16-bit words, code high, pairs swapped
    sample_multiple: int   # spans start and end on multiples of this many samples
    c_type: str
    # What a picture line takes the chip to render, where it was measured:
    # pitches are then held to those measured, at widths within the budget.
    line_cycles: "LineCycles" = None


@dataclasses.dataclass(frozen=True)
class LineCycles:
    """A picture line's render on the emulated chip, in system clocks: a
    fixed part, the line's template copied a byte at a time, less the bytes
    the pixels take, and each pixel's look-up and copy by its bytes; with a
    margin over the most any measured line fell short of it (2.6 %)."""
    fixed: float
    copied_byte: float
    pixel: dict             # bytes a pixel: cycles a pixel
    margin: float

    def of(self, line_bytes, width, pixel_bytes):
        return self.margin * (self.fixed + self.copied_byte * (line_bytes - width * pixel_bytes)
                              + self.pixel[pixel_bytes] * width)


# Fitted to the costliest lines `tests/test_canvas_emulated.py` measures on
# the emulated RP2040 (NTSC-M, PAL, PAL-M, PAL-60; 46 to 256 pixels; the
# halfword loop, the hand-written three-byte loop, the word and halfword
# copies of four- and six-byte pixels); a copy call a pixel, the other
# pitches, is two to three times dearer and runs dry.
RP2040_LINE_CYCLES = LineCycles(fixed=640, copied_byte=0.81, pixel={2: 12.2, 3: 17.0, 4: 13.0, 6: 23.8},
                                margin=1.03)

# The targets the renderer paints for.
LAYOUTS = {"rp2040": ChipLayout(1, 1, "uint8_t", line_cycles=RP2040_LINE_CYCLES),
           "esp32": ChipLayout(2, 2, "uint16_t"),
           "generic": ChipLayout(1, 1, "uint8_t")}


def phase(cycles):
    """A phase in cycles as the renderer's 32-bit fraction of a cycle."""
    return round((cycles % 1) * PHASE_ONE) % PHASE_ONE


def in_chip_layout(codes, layout):
    """Codes (uint8, last axis a run of samples starting on an even sample)
    as the chip stores them."""
    if layout.code_bytes == 1:
        return codes.astype(np.uint8)
    words = (codes.astype(np.uint16) << 8).reshape(*codes.shape[:-1], -1, 2)[..., ::-1]
    return np.ascontiguousarray(words).reshape(codes.shape)


def pixels_in_renderer_layout(pixels):
    """The pixel table as the renderer reads it: entries of three bytes split,
    per V-switch, into every entry's first two bytes and then every entry's
    third, which a Cortex-M0+ loads with one halfword and one byte access."""
    if pixels.dtype != np.uint8 or pixels.shape[-1] != 3:
        return pixels
    entries = pixels.reshape(pixels.shape[0], -1, 3)
    return np.concatenate([entries[..., :2].reshape(len(entries), -1), entries[..., 2]], axis=1).reshape(-1)


def from_chip_layout(words, layout):
    if layout.code_bytes == 1:
        return words.astype(np.uint16)
    return np.ascontiguousarray(words.reshape(-1, 2)[:, ::-1]).reshape(-1) >> 8


def rounded_codes(values, top):
    """Nearest codes, as the generator rounds them."""
    return np.clip(np.floor(values + 0.5), 0, top).astype(np.uint16)


@dataclasses.dataclass
class Canvas:
    standard: standards.Standard
    target: str
    layout: ChipLayout
    rate_hz: Fraction
    setting: object                # clocks.Setting of the board, or None
    plan: dict                     # the generator's plan at this rate
    palette: np.ndarray            # colours x 3 bytes
    geometry: dict                 # the rastrum_canvas fields that are numbers
    templates: np.ndarray          # kinds x samples_per_line, chip layout
    bursts: np.ndarray             # switched x steps x burst_samples
    pixels: np.ndarray             # switched x colours x steps x pitch
    template_of_line: np.ndarray
    flags_of_line: np.ndarray
    row_of_line: np.ndarray
    frames: int                    # in the loop
    exact: bool                    # every pixel and burst starts on a step
    subcarrier_offset_hz: float    # what closing the loop moves the subcarrier by
    wider_pitches_left_out: tuple  # fitting area and table budget, but beyond the render budget
    area_samples: int              # the picture area the pixels are centred in

    @property
    def steps(self):
        return 1 << self.geometry["phase_bits"]

    @property
    def hue_error_degrees(self):
        """The most a pixel's hue can differ from the one the generator gives
        it, against the line's burst."""
        return 0.0 if self.exact else 180 / self.steps

    def table_sizes(self):
        sequence = self.template_of_line.nbytes + self.flags_of_line.nbytes + self.row_of_line.nbytes
        return {"pixels": self.pixels.nbytes, "bursts": self.bursts.nbytes, "templates": self.templates.nbytes,
                "sequence": sequence}

    @property
    def table_bytes(self):
        return sum(self.table_sizes().values())

    @property
    def framebuffer_bytes(self):
        return self.geometry["width"] * self.geometry["height"]

    @property
    def line_bytes(self):
        return self.geometry["samples_per_line"] * self.layout.code_bytes

    def render(self, framebuffer, geometry=None):
        """Every line of the loop as the board sends it: codes, one a sample."""
        words = _frames.render_canvas(geometry or self.geometry, self.templates, self.bursts, self.pixels,
                                      self.template_of_line, self.flags_of_line, self.row_of_line,
                                      framebuffer)
        return from_chip_layout(words, self.layout)

    def render_cost(self):
        """What rendering a picture line costs: look-ups and bytes written,
        against the line period (in system clock cycles where the board's
        clock is known)."""
        g = self.geometry
        cost = {"lookups": 2 * g["width"] + 1, "bytes": self.line_bytes,
                "line_us": g["samples_per_line"] / float(self.rate_hz) * 1e6}
        if self.setting is not None and self.target == "rp2040":
            cycles = line_clocks(self.setting, g["samples_per_line"])
            cost.update(cycles=cycles, budget_cycles=math.floor(RENDER_SHARE * cycles),
                        estimated_cycles=math.ceil(self.layout.line_cycles.of(
                            self.line_bytes, g["width"], g["pitch"] * self.layout.code_bytes)),
                        sys_clock_hz=float(dict(self.setting.registers)["SYS_CLOCK_HZ"]))
        return cost


def board_rate(standard, target, rate_hz):
    """The rate the target plays: for a board the tools set the clocks of,
    the one nearest four times the subcarrier within its rating."""
    settings_for = clocks.BOARD_SETTINGS.get(target)
    if settings_for is None:
        return (Fraction(rate_hz).limit_denominator(10**6) if rate_hz else standard.default_rate_hz), None
    if rate_hz:
        raise Refused("rate", f"is the board's own for --target {target}: leave it out")
    setting = settings_for(standard.default_rate_hz)[0]
    return setting.rate_hz, setting


def sequence_frames(plan, pal):
    """Frames after which the kinds of line, their bursts and PAL's V-switch repeat."""
    period = 2 if pal and plan.lines % 2 else 1
    return math.lcm(period, len(plan.burst_blanked)) if plan.burst_blanked else period


def line_clocks(setting, samples_per_line):
    """System clocks a line lasts on a board whose PIO divides them down to its samples."""
    return dict(setting.registers)["PIO_CLKDIV_INT"] * samples_per_line


def paintable_pitches(layout, widest):
    """Pitches up to `widest` (samples a pixel, multiples of the layout's) the
    renderer may paint for this layout, widest first."""
    return [pitch for pitch in range(down(widest, layout.sample_multiple), 0, -layout.sample_multiple)
            if layout.line_cycles is None or pitch * layout.code_bytes in layout.line_cycles.pixel]


def fit_pitch(area, width, layout, table_bytes_at, renders_in_time):
    """The widest paintable pitch whose picture fits the area, whose tables
    fit the budget and whose line renders within the render budget, or None."""
    return next((pitch for pitch in paintable_pitches(layout, area // width)
                 if table_bytes_at(pitch) <= TABLE_BUDGET_BYTES and renders_in_time(pitch)), None)


def down(value, multiple):
    return value // multiple * multiple


def up(value, multiple):
    return -(-value // multiple) * multiple


def on_subcarrier(level, u, v, steps, cycles, switches, top):
    """Codes of level + u sin + v cos of the subcarrier's phase, sample by
    sample along the last axis, from each of `steps` starting phases; with
    two switches, V as it is and inverted: switches x ... x steps x samples."""
    along = 2 * np.pi * (np.arange(steps)[:, None] / steps + np.arange(level.shape[-1])[None] * float(cycles))
    level, u, v = (x[..., None, :] for x in (level, u, v))
    return np.stack([rounded_codes(level + u * np.sin(along) + sign * v * np.cos(along), top)
                     for sign in (1, -1)[:switches]])


def burst_table(plan, standard, span, steps, cycles, switches):
    """The burst from each step: its envelope (`span`) times half its swing, at its angle from +U."""
    angle = np.radians(standard.figure("burst_phase").nominal)
    swing = span * standard.figure("burst_amplitude").nominal / 2 * plan.codes_per_volt
    return on_subcarrier(np.full(len(span), plan.blank_code), swing * np.cos(angle), swing * np.sin(angle),
                         steps, cycles, switches, plan.top_code)


def pixel_table(plan, standard, palette, pitch, steps, cycles, switches):
    """Each colour's pixel from each step: luma above black, its colour differences on the subcarrier."""
    k = plan.codes_per_volt
    rgb = palette.astype(np.float64) / 255
    black, white = standard.figure("black_level").nominal, standard.figure("white_level").nominal
    gain = (white - black) * k
    luma = rgb @ np.array(standard.luma_weights)
    along = np.ones(pitch)
    return on_subcarrier((plan.blank_code + black * k + gain * luma)[:, None] * along,
                         (gain * standard.u_gain * (rgb[:, 2] - luma))[:, None] * along,
                         (gain * standard.v_gain * (rgb[:, 0] - luma))[:, None] * along,
                         steps, cycles, switches, plan.top_code)


def line_kinds(plan, request, burst_first, burst_samples, row_samples):
    """The distinct lines of the raster as the generator makes them for a
    black picture, blank where a burst goes, each padded to `row_samples`
    (whole words, as the renderer steps from one to the next), and each
    raster line's kind."""
    black_frame = _frames.standard_frames(np.zeros((plan.rows, 1, 3), np.uint8), *request, False, "frame",
                                          "composite").reshape(plan.lines, plan.samples_per_line)
    with_burst = np.array([first_pulse == "hsync" for first_pulse, *_ in plan.raster])
    black_frame[with_burst, burst_first:burst_first + burst_samples] = math.floor(plan.blank_code + 0.5)
    kinds, kind_of_line = {}, []
    for line in black_frame:
        kind_of_line.append(kinds.setdefault(line.tobytes(), len(kinds)))
    templates = np.array([np.frombuffer(key, black_frame.dtype) for key in kinds])
    templates = np.pad(templates, ((0, 0), (0, row_samples - templates.shape[1])))
    if len(templates) > 255:
        raise UsageError("the raster has more than 255 kinds of line")
    return templates, kind_of_line


def line_sequence(plan, kind_of_line, sequence_lines, height, pal):
    """For each line until they repeat: its kind, its flags (burst, PAL's
    V-switch) and the framebuffer row it shows, centred in the picture rows."""
    top_row = (plan.rows - height) // 2
    blanked = plan.burst_blanked
    template_of_line = np.empty(sequence_lines, np.uint8)
    flags = np.zeros(sequence_lines, np.uint8)
    rows = np.full(sequence_lines, -1, np.int16)
    for i in range(sequence_lines):
        index, frame = i % plan.lines, i // plan.lines
        first_pulse, first_picture, _, second_picture, row = plan.raster[index]
        template_of_line[i] = kind_of_line[index]
        if first_pulse == "hsync" and not (blanked and index in blanked[frame % len(blanked)]):
            flags[i] |= _frames.CANVAS_BURST
        if pal and i % 2:
            flags[i] |= _frames.CANVAS_SWITCHED
        if first_picture and second_picture and 0 <= row - top_row < height:
            rows[i] = row - top_row
    return template_of_line, flags, rows


def build(standard_name, target, size=DEFAULT_SIZE, palette=None, scan="progressive", rate_hz=None):
    """The canvas's tables; Refused for an option no board could paint
    (UsageError, in one line, for tables beyond the budget)."""
    standard = standards.get(standard_name)
    if target not in LAYOUTS:
        raise Refused("target", f"has no canvas renderer: choose from {', '.join(LAYOUTS)}")
    layout = LAYOUTS[target]
    palette = canvas_palette.rgb332() if palette is None else palette
    if len(palette) > canvas_palette.MOST_COLOURS:
        raise UsageError(f"a palette of {len(palette)} colours: the canvas holds at most "
                         f"{canvas_palette.MOST_COLOURS}")
    rate, setting = board_rate(standard, target, rate_hz)
    spl = 0
    if layout.sample_multiple > 1:
        natural = float(rate) * standard.figure("line_period").nominal
        spl = max(layout.sample_multiple, down(math.floor(natural + layout.sample_multiple / 2),
                                               layout.sample_multiple))
    request = (standard_name, scan, 0, spl, rate.numerator, rate.denominator, DAC_BITS)
    try:
        envelope_first, envelope = _frames.burst_envelope(*request)
        # The generator's loop: whole sequences that close on the
        # subcarrier's phase, moving it a little where none does exactly.
        plan = _frames.standard_plan(*request, False, "sequence", "composite")
    except ValueError as error:
        try:
            _frames.standard_plan(*request, False, "frame", "composite")
        except ValueError as frame_error:
            raise UsageError(str(frame_error)) from None
        # The generator's advice, a loop of one frame, is no canvas's: it loops whole sequences.
        closing = str(error).partition("; loop one frame")[0]
        raise Refused("rate" if rate_hz else "target", f"leaves the canvas no loop: {closing}") from None
    spl = plan.samples_per_line
    width, height = size
    m = layout.sample_multiple
    # Burst and picture start on a whole word of the line (given a line that
    # does), which the renderer then fills a word at a time.
    word = max(m, WORD_BYTES // layout.code_bytes)
    first = up(math.ceil(plan.picture_start), word)
    area = down(math.floor(plan.picture_end), m) - first
    narrowest = paintable_pitches(layout, area)[-1]
    if width * narrowest > area or height > plan.rows:
        raise Refused("size", f"does not fit the picture area of {standard_name} at {float(rate):.0f} Hz: "
                              f"at most {area // narrowest}x{plan.rows} pixels")
    budget_cycles = math.floor(RENDER_SHARE * line_clocks(setting, spl)) if layout.line_cycles and setting else None

    def renders_in_time(pitch, width=width):
        return budget_cycles is None or layout.line_cycles.of(spl * layout.code_bytes, width,
                                                              pitch * layout.code_bytes) <= budget_cycles
    if not renders_in_time(narrowest):
        most = max(w for w in range(1, area // narrowest + 1) if renders_in_time(narrowest, w))
        raise Refused("size", f"is wider than the {target} paints within {RENDER_SHARE:.0%} of a line: at most "
                              f"{most} pixels a row")

    pal = standard.colour_system == "pal"
    cycles = Fraction(*plan.cycles_per_sample)
    exact = cycles.denominator & (cycles.denominator - 1) == 0
    steps = max(cycles.denominator, 2) if exact else 2 ** math.ceil(math.log2(180 / MOST_HUE_ERROR_DEGREES))
    switches = 2 if pal else 1
    burst_first = down(envelope_first, word)
    burst_samples = up(envelope_first + len(envelope), word) - burst_first
    sequence_lines = plan.lines * sequence_frames(plan, pal)
    templates, kind_of_line = line_kinds(plan, request, burst_first, burst_samples,
                                         up(spl * layout.code_bytes, WORD_BYTES) // layout.code_bytes)

    def table_bytes_at(pitch):
        return layout.code_bytes * (switches * steps * (len(palette) * pitch + burst_samples)
                                    + templates.size) + 4 * sequence_lines
    pitch = fit_pitch(area, width, layout, table_bytes_at, renders_in_time)
    if pitch is None:
        raise UsageError(f"the tables of {len(palette)} colours at {steps} phase steps take "
                         f"{table_bytes_at(narrowest)} bytes at the narrowest pitch, beyond the budget of "
                         f"{TABLE_BUDGET_BYTES} (fewer colours or a narrower --size)")
    picture_first = first + down((area - width * pitch) // 2, word)
    left_out = tuple(wider for wider in range(down(area // width, m), pitch, -m)
                     if table_bytes_at(wider) <= TABLE_BUDGET_BYTES)

    span = np.zeros(burst_samples)
    span[envelope_first - burst_first:envelope_first - burst_first + len(envelope)] = envelope
    bursts = burst_table(plan, standard, span, steps, cycles, switches)
    pixels = pixel_table(plan, standard, palette, pitch, steps, cycles, switches)
    template_of_line, flags, rows = line_sequence(plan, kind_of_line, sequence_lines, height, pal)

    lines = plan.frames * plan.lines
    geometry = {"samples_per_line": spl, "lines": lines, "sequence_lines": sequence_lines, "width": width,
                "height": height, "pitch": pitch, "picture_first": picture_first, "burst_first": burst_first,
                "burst_samples": burst_samples, "phase_bits": steps.bit_length() - 1,
                "palette_size": len(palette), "code_bytes": layout.code_bytes,
                "line_phase_step": phase(spl * cycles),
                # From the generator's origin, which puts SCH at 0 on the first frame.
                "burst_phase": phase(burst_first * cycles + Fraction(plan.phase_start, cycles.denominator)),
                "picture_phase": phase((picture_first - burst_first) * cycles),
                "pixel_phase_step": phase(pitch * cycles)}
    return Canvas(standard=standard, target=target, layout=layout, rate_hz=rate, setting=setting, plan=plan,
                  palette=palette, geometry=geometry, templates=in_chip_layout(templates, layout),
                  bursts=in_chip_layout(bursts, layout), pixels=pixels_in_renderer_layout(in_chip_layout(pixels, layout)),
                  template_of_line=template_of_line, flags_of_line=flags, row_of_line=rows, frames=plan.frames,
                  exact=exact, subcarrier_offset_hz=plan.subcarrier_moved_hz,
                  wider_pitches_left_out=left_out, area_samples=area)


def header_text(canvas, symbol):
    """The const header: every table, the rastrum_canvas that names them, and
    the board's clock settings as macros."""
    g = canvas.geometry
    c_type = canvas.layout.c_type
    target = targets.TARGETS[canvas.target]
    fields = ", ".join(f"{g[name]}u" for name in GEOMETRY_FIELDS)
    tables = [(c_type, f"{symbol}_templates", canvas.templates.reshape(-1), True),
              (c_type, f"{symbol}_bursts", canvas.bursts.reshape(-1), True),
              (c_type, f"{symbol}_pixels", canvas.pixels.reshape(-1), True),
              ("uint8_t", f"{symbol}_template_of_line", canvas.template_of_line, False),
              ("uint8_t", f"{symbol}_flags_of_line", canvas.flags_of_line, False),
              ("int16_t", f"{symbol}_row_of_line", canvas.row_of_line, False),
              ("uint8_t", f"{symbol}_palette", canvas.palette.reshape(-1), False)]
    trailer = (f"static const rastrum_canvas {symbol} = {{\n    {fields},\n"
               f"    {symbol}_templates, {symbol}_bursts, {symbol}_pixels,\n"
               f"    {symbol}_template_of_line, {symbol}_flags_of_line, {symbol}_row_of_line\n}};\n")
    prefix = symbol.upper() + "_"
    pairs = targets.frame_macros(target, g["samples_per_line"], g["lines"], DAC_BITS, float(canvas.rate_hz),
                                 canvas.setting)
    pairs += [("FRAME_LINES", f"{canvas.plan.lines}u"), ("WIDTH", f"{g['width']}u"), ("HEIGHT", f"{g['height']}u"), ("COLOURS", f"{g['palette_size']}u"),
              ("LINE_BYTES", f"{canvas.line_bytes}u"), ("TABLE_BYTES", f"{canvas.table_bytes}u")]
    title = (f"Canvas for the {target.name}: rastrum_render_line(&{symbol}, k, framebuffer, buffer) writes line "
             f"k of the {g['lines']}-line loop as {target.what}; {symbol}_palette gives each index's RGB.")
    return _frames.tables_header_text(symbol, title, targets.macros(prefix, pairs), '#include "rastrum_canvas.h"\n\n',
                                      tables, trailer)


def layout_of(canvas, frames=None):
    """Where the decoders find the canvas's picture in its rendered loop (or
    in a buffer of `frames` frames at the same rate)."""
    from .frame_layout import generated_layout

    g = canvas.geometry
    lines = np.empty(g["height"], np.int64)
    for line in range(canvas.plan.lines - 1, -1, -1):
        if canvas.row_of_line[line] >= 0:
            lines[canvas.row_of_line[line]] = line
    return dataclasses.replace(generated_layout(canvas.plan, canvas.standard.name, canvas.rate_hz, g["width"],
                                                frames or canvas.frames),
                               picture_rows=lines, picture_start=float(g["picture_first"]),
                               samples_per_pixel=float(g["pitch"]), width=g["width"])


def summary(canvas):
    g = canvas.geometry
    sizes = canvas.table_sizes()
    cost = canvas.render_cost()
    notes = [f"{canvas.standard.title} canvas for the {canvas.target} at {float(canvas.rate_hz):.2f} Hz: "
             f"{g['width']}x{g['height']} pixels of {g['pitch']} samples, {g['palette_size']} colours"
             + (f" (not {' or '.join(map(str, canvas.wider_pitches_left_out))}: beyond the render budget; the picture {g['width'] * g['pitch']} of the area's "
                f"{canvas.area_samples} samples, centred)" if canvas.wider_pitches_left_out else ""),
             f"tables {canvas.table_bytes} bytes (pixels {sizes['pixels']}, bursts {sizes['bursts']}, "
             f"line kinds {sizes['templates']}, sequence {sizes['sequence']}), budget {TABLE_BUDGET_BYTES}",
             f"{canvas.steps} phase steps: hue within {canvas.hue_error_degrees:.2f} degrees of its burst"
             + ("" if canvas.exact else f", each burst within {canvas.hue_error_degrees:.2f} degrees of the "
                                         "true subcarrier"),
             f"loop of {canvas.frames} frame{'s' * (canvas.frames > 1)}, {g['lines']} lines; closing it moves "
             f"the subcarrier {canvas.subcarrier_offset_hz:+.3f} Hz"]
    work = (f"a picture line: {cost['lookups']} look-ups, {cost['bytes']} bytes written, in a "
            f"{cost['line_us']:.2f} us line")
    if "cycles" in cost:
        work += (f" ({cost['cycles']} cycles at {cost['sys_clock_hz'] / 1e6:.1f} MHz; render budget "
                 f"{cost['budget_cycles']} cycles, {RENDER_SHARE:.0%}; estimated {cost['estimated_cycles']})")
        ram = canvas.table_bytes + canvas.framebuffer_bytes + 2 * canvas.line_bytes
        work += f"; tables, framebuffer and two line buffers {ram} bytes of the RP2040's 270336"
    return notes + [work]


def add_parser(commands):
    from .encode import parse_size

    default = CANVAS_DEFAULTS
    # Options left out stay out of the namespace: the options record's defaults fill them in.
    parser = commands.add_parser(
        "canvas", help="tables for painting an indexed framebuffer live, line by line",
        argument_default=argparse.SUPPRESS,
        description="Write the const tables a board needs to paint an 8-bit indexed framebuffer as "
                    "composite video live (rastrum_render_line), at the board's own rate with the "
                    "standard's true subcarrier; with a picture, render its loop.")
    parser.add_argument("image", nargs="?", help="picture for the framebuffer (default: the test card)")
    parser.add_argument("-o", "--output", metavar="FILE", help="the canvas header")
    parser.add_argument("--standard", choices=standards.NAMES,
                        help=f"television standard (default: {default.standard})")
    parser.add_argument("--target", choices=tuple(targets.TARGETS),
                        help="the chip that paints it: " + ", ".join(LAYOUTS) + f" (default: {default.target})")
    parser.add_argument("--scan", choices=("progressive", "interlaced"), help=f"(default: {default.scan})")
    parser.add_argument("--size", type=parse_size, metavar="WxH",
                        help="framebuffer pixels (default: %dx%d)" % DEFAULT_SIZE)
    parser.add_argument("--palette", metavar="rgb332|PICTURE",
                        help="rgb332 (256 colours, index rrrgggbb) or a picture whose colours, at most "
                             f"256, are the palette (default: {default.palette})")
    parser.add_argument("--dither", choices=canvas_palette.DITHERS,
                        help=f"mapping the picture onto the palette (default: {default.dither})")
    parser.add_argument("--rate", type=float, metavar="HZ",
                        help="with --target generic: the sample rate (default: four times the subcarrier)")
    parser.add_argument("--name", metavar="SYMBOL", help=f"C name (default: {default.name})")
    parser.add_argument("--render", metavar="LOOP.npy", help="write the loop the board sends, codes as npy")
    parser.add_argument("--preview", metavar="PNG", help="what a set shows of the loop's first frame")
    return parser


def framebuffer_of(options, canvas):
    """The picture (or the test card) fitted into the framebuffer and mapped onto the palette."""
    import types

    from . import pictures

    width, height = canvas.geometry["width"], canvas.geometry["height"]
    if options.image is None:
        picture = pictures.test_card(width, height)
    else:
        try:
            picture = pictures.load_image(options.image)
        except (OSError, ValueError) as error:
            raise UsageError(f"cannot read {options.image}: {error}") from None
        # A 4:3 screen shows the picture area's rows over its active line.
        s = canvas.standard
        screen_width = s.figure("active_line").nominal
        aspect = (canvas.geometry["pitch"] / float(canvas.rate_hz)) / screen_width * 4 / 3 * canvas.plan.rows
        picture = pictures.fit(picture, width, height, types.SimpleNamespace(pixel_aspect=aspect))
    return canvas_palette.framebuffer(picture, canvas.palette, options.dither)


def palette_of(options):
    if options.palette == "rgb332":
        return None
    from . import pictures
    try:
        return canvas_palette.from_picture(pictures.load_image(options.palette))
    except (OSError, ValueError) as error:
        raise UsageError(f"cannot read --palette {options.palette}: {error}") from None


def worded(refusal, options):
    """A refusal of build's (or of the name's) as the command line's: the option, its value
    (none for --rate, which the board's own clock makes wrong to give at all)
    and the reason."""
    width, height = options.size or DEFAULT_SIZE
    shown = {"size": f" {width}x{height}", "target": f" {options.target}", "rate": "",
             "name": f" {options.name!r}"}[refusal.subject]
    return f"{option_name(refusal.subject)}{shown} {refusal.reason}"


def run(args):
    from . import exports, outputs

    options = CanvasOptions.from_namespace(args)

    if options.output is None and options.render is None and options.preview is None:
        raise UsageError("nothing to write: give -o FILE for the canvas, --render LOOP.npy or --preview PNG")
    if options.rate is not None:
        check_rate(options.rate)
    try:
        exports.check_name(options.name)
    except Refused as refusal:
        raise UsageError(worded(refusal, options)) from None
    wanted = [(option, path) for option, path in (("-o", options.output), ("--render", options.render),
                                                  ("--preview", options.preview)) if path is not None]
    pictures = [("the picture", options.image)] + ([("the palette", options.palette)] if options.palette != "rgb332" else [])
    outputs.check_paths(wanted, pictures)
    try:
        canvas = build(options.standard, options.target, options.size or DEFAULT_SIZE, palette_of(options),
                       options.scan, options.rate)
    except Refused as refusal:
        raise UsageError(worded(refusal, options)) from None
    files, notes = {}, []
    if options.output:
        files[options.output] = header_text(canvas, options.name)
    if options.render or options.preview:
        loop = canvas.render(framebuffer_of(options, canvas))
        if options.render:
            files[options.render] = exports.npy_bytes(loop)
        if options.preview:
            from .encode import preview_png
            files[options.preview] = preview_png(loop, layout_of(canvas), "line-locked", notes)
    outputs.write_all(files)
    print("; ".join([f"{path}: {len(data)} bytes" for path, data in files.items()] + summary(canvas) + notes))
    return 0
