"""Verdicts: each figure of a standard as a row, measured, nominal, its
tolerance and whether the measurement is within it, from the measurement of
a frame or of a capture."""

import dataclasses
import math

import numpy as np

from . import measurement, standards
from .errors import Refused
from . import timing
from .receivers import PULL_IN_HZ
from .timing import DEFAULT_RATE_HZ, Timing

# A burst that asks a set's colour loop to follow more than its pull-in
# range, in frequency or in phase steps line to line, leaves it without colour.
COLOUR_PULL_IN_HZ = PULL_IN_HZ
# The family's subcarrier nearest the burst names the standard, if it lies
# this close (NTSC's and PAL-M's lie 3.9 kHz apart, PAL-N's and PAL's 852 kHz):
# a few unfiltered lines of a capture can read the burst kHz off (12 of PAL-N
# at 50 MS/s, the DAC's images folded beside it: 7.8 kHz low).
RECOGNISED_WITHIN_HZ = 20000.0
# Black this far above blanking, as a share of the sync's amplitude, sits on
# a setup (NTSC-M's 7.5 IRE are 0.19 of its 40 IRE sync).
SETUP_SHARE = 0.09
# Colour bars fill the active line to within half an eighth bar's width.
BARS_FILL_WITHIN = 16
# A line this close to a whole number of samples is one.
WHOLE_SAMPLE = 1e-3
# DAC resolutions whose module scale is recognised from the sync's amplitude.
SCALE_BITS = range(timing.MIN_DAC_BITS, timing.MAX_DAC_BITS + 1)
# How each unit is shown.
SHOWN = {"s": (1e6, "us"), "V": (1e3, "mV"), "Hz": (1, "Hz"), "deg": (1, "deg"),
         "cycles": (1, "cycles"), "lines": (1, "lines"), "%": (1, "%"), "pulses": (1, "pulses")}


@dataclasses.dataclass
class Row:
    name: str
    value: object                  # a number in `unit`, or a word
    unit: str = ""
    nominal: object = None
    minus: float | None = None
    plus: float | None = None
    verdict: bool | None = None    # None: reported, not judged
    note: str = ""
    spread: tuple | None = None    # lowest and highest over lines or pulses

    def as_dict(self):
        """Plain JSON values: numbers as floats, a number that is none (NaN) as null."""
        def plain(value):
            if isinstance(value, (float, np.floating)):
                return float(value) if math.isfinite(value) else None
            if isinstance(value, np.integer):
                return int(value)
            if isinstance(value, tuple):
                return [plain(v) for v in value]
            return value
        return {k: plain(v) for k, v in dataclasses.asdict(self).items()}


def figure_row(name, figure, value, spread=None, note=""):
    """A row judged against a figure of the table; over a spread, every
    value must be within."""
    values = [value] if spread is None else list(spread)
    finite = all(v is not None and math.isfinite(v) for v in values)
    verdict = finite and all(figure.within(v) for v in values)
    flat = spread is None or math.isclose(spread[0], spread[1], rel_tol=1e-9, abs_tol=1e-15)
    return Row(name, value, figure.unit, figure.nominal, figure.minus, figure.plus, bool(verdict), note,
               None if flat else tuple(map(float, spread)))


def spread_row(name, figure, values, note=""):
    values = np.asarray(values, dtype=float)
    if len(values) == 0:
        return Row(name, "none", figure.unit, figure.nominal, figure.minus, figure.plus, False, note or "not found")
    return figure_row(name, figure, float(np.median(values)), (values.min(), values.max()), note)


def derived(nominal, minus, plus, unit):
    return standards.Figure(nominal, minus, plus, unit)


def module_scale(dac_bits):
    """The module's frame at this resolution (its scale: blank_ire_above_sync
    units of dac_scale codes are NTSC's sync level), or None below 8 bits."""
    if not timing.MIN_DAC_BITS <= dac_bits <= timing.MAX_DAC_BITS:
        return None
    return Timing(DEFAULT_RATE_HZ, dac_bits)


def module_volts_per_code(dac_bits):
    module = module_scale(dac_bits)
    if module is None:
        raise Refused("dac_bits", f"the module's scale needs {timing.MIN_DAC_BITS} to {timing.MAX_DAC_BITS} bits")
    return module.volts_per_code


def volts_per_code(m, dac_bits, top_code_mv=None):
    """The volts of one code, and how they were found; None when only the
    sync can set the scale."""
    if top_code_mv and dac_bits is not None:
        module = module_scale(dac_bits)
        if module is None or round(module.top_code_volts * 1000) != top_code_mv:
            # Full scale, or fewer bits than the module's scale takes: the header's voltage.
            return top_code_mv / 1000 / ((1 << dac_bits) - 1), f"{dac_bits}-bit, {top_code_mv} mV at the top code"
    if dac_bits is not None:
        return module_volts_per_code(dac_bits), f"{dac_bits}-bit module scale"
    for bits in SCALE_BITS:
        codes = timing.NTSC.figure("sync_level").nominal / -module_volts_per_code(bits)
        if abs(m.levels.sync_amplitude - codes) <= 0.5:
            return module_volts_per_code(bits), f"{bits}-bit module scale, recognised from the sync"
    return None, "sync taken as nominal"


def levels_scale(m, s, vpc):
    """Volts a code: the DAC's, or else the one that makes the sync nominal."""
    return vpc if vpc is not None else -s.figure("sync_level").nominal / m.levels.sync_amplitude


def widened(figure, by):
    """The figure with its tolerance widened by `by` either way."""
    return derived(figure.nominal, figure.minus + by, figure.plus + by, figure.unit)


def whole_sample_share(m, s):
    """How far, as a share of the line, the nearest line of whole samples at
    the frame's rate lies from the standard's line (a frame whose lines are
    whole samples can come no nearer), and the note that says so; 0 where
    the lines are not whole samples."""
    if abs(m.line_samples - round(m.line_samples)) > WHOLE_SAMPLE:
        return 0.0, ""
    nominal = s.figure("line_period").nominal * m.rate_hz
    share = (abs(round(nominal) - nominal) + WHOLE_SAMPLE) / nominal
    return share, f"; tolerance widened {share * 1e6:.1f} ppm: whole-sample lines at this rate"


def timing_rows(m, s):
    f = s.figure
    share, widening = whole_sample_share(m, s)
    clocked = lambda figure: widened(figure, abs(figure.nominal) * share)
    rows = [figure_row("line_period", clocked(f("line_period")), m.line_period,
                       note=f"{m.line_samples:.4f} samples" + widening),
            figure_row("line_rate", clocked(f("line_rate")), 1 / m.line_period, note=widening[2:])]
    per_field = m.vertical.lines_per_field
    fields = s.fields_per_frame
    lines = f("lines")
    if m.vertical.interlaced or not m.vertical.fields:
        rows.append(figure_row("lines", lines, m.frame_lines, note="interlaced"))
        rows.append(figure_row("field_rate", clocked(f("field_rate")), m.field_rate, note=widening[2:]))
    else:
        # A progressive frame is one field of a whole number of lines, either
        # side of the interlaced field's half line; its rate follows.
        half = lines.nominal / fields
        rows.append(figure_row("lines", derived(half, 0.5, 0.5, "lines"), m.frame_lines,
                               note=f"progressive: one field of {lines.nominal:g} / {fields}, a whole line"))
        whole = per_field if abs(per_field - half) <= 0.5 else half
        rate = f("line_rate").nominal / whole
        relative = f("field_rate").plus / f("field_rate").nominal + share
        rows.append(figure_row("field_rate", derived(rate, rate * relative, rate * relative, "Hz"), m.field_rate,
                               note=f"progressive: line rate / {whole:g}" + widening))
    v = m.vertical
    rows.append(Row("vertical_interval", f"{v.equalizing_before}/{v.broad}/{v.equalizing_after}", "pulses",
                    note=f"equalizing/broad/equalizing; {v.fields} field(s), "
                         f"{'interlaced' if v.interlaced else 'progressive'}; lines "
                         + ", ".join(f"{a}-{b} {code}" for a, b, code in v.runs)))
    rows += [spread_row("hsync", f("hsync"), m.hsync_widths),
             spread_row("equalizing", f("equalizing"), m.equalizing_widths),
             spread_row("broad", f("broad"), m.broad_widths),
             spread_row("serration", f("serration"), m.serrations),
             figure_row("sync_rise", f("sync_rise"), m.sync_rise, note="10-90 % of the leading edges"),
             Row("sync_jitter", m.jitter, "s", note="largest departure of a leading edge from the line grid")]
    return rows


def burst_rows(m, s, vpc, code_volts=None):
    """`code_volts`: the volts of one DAC code, which widen the level
    tolerances (by default the scale's; 0 for samples already in volts)."""
    f, b, sc = s.figure, m.bursts, m.subcarrier
    hsync = f("hsync").nominal
    start = f("burst_start")
    breezeway = derived(start.nominal - hsync, start.minus + f("hsync").plus, start.plus + f("hsync").minus, "s")
    trails = {}
    for pulse in m.pulses:
        line = int(round((pulse.lead - m.origin) / m.line_samples)) % m.lines
        if pulse.kind == "H":
            trails[line] = pulse.width / m.rate_hz
    gaps = [st - trails[int(line)] for line, st in zip(b.lines, b.start) if int(line) in trails]
    rows = [spread_row("breezeway", breezeway, gaps, note="hsync trailing edge to burst"),
            spread_row("burst_start", start, b.start),
            spread_row("burst_cycles", f("burst_cycles"), b.cycles)]
    scale = levels_scale(m, s, vpc)
    code = scale if code_volts is None else code_volts
    # Peak to peak: each peak within half a code.
    rows.append(spread_row("burst_amplitude", widened(f("burst_amplitude"), code), b.amplitude * scale,
                           note="peak to peak" if vpc is not None else "against the sync"))
    rows.append(Row("burst_lines", len(b.lines), "lines", note=f"{len(b.lines)} of {m.lines} lines"))
    return rows


def expected_steps(s):
    """The burst's phase step line to line that the colour system asks for:
    none for NTSC, PAL's swing about -U (twice its distance from 180 degrees)."""
    return 0.0 if s.colour_system == "ntsc" else 2 * (180.0 - s.figure("burst_phase").nominal)


def subcarrier_rows(m, s):
    f, sc = s.figure, m.subcarrier
    rows = []
    if not len(m.bursts.lines):
        return [Row("subcarrier", "none", "Hz", verdict=False, note="no burst found")]
    nominal = float(s.subcarrier_hz)
    error = sc.frequency_hz - nominal
    rows.append(figure_row("subcarrier", f("subcarrier"), sc.frequency_hz,
                           note=f"{error:+.2f} Hz, {error / nominal * 1e6:+.2f} ppm"))
    swing = expected_steps(s)
    expected = "constant" if swing == 0 else "swinging +-90" if swing == 90 else f"swinging {swing:g}"
    unexpected = np.abs(np.abs(sc.pattern_steps) - swing)
    rows.append(Row("burst_pattern", sc.pattern, "", expected, verdict=sc.pattern == expected,
                    note=f"phase step line to line {np.min(sc.steps):+.1f} to {np.max(sc.steps):+.1f} deg"
                    if len(sc.steps) else ""))
    # What a set's colour loop must follow: the frequency error and the
    # phase steps the colour system does not make.
    follow = abs(error) + (float(np.mean(unexpected)) / 360 / m.line_period if len(unexpected) else 0.0)
    rows.append(figure_row("colour_lock", derived(0.0, COLOUR_PULL_IN_HZ, COLOUR_PULL_IN_HZ, "Hz"), follow,
                           note="what the colour loop must follow, against its pull-in; "
                           + ("locks" if follow <= COLOUR_PULL_IN_HZ else "a set shows no colour")))
    if s.colour_system == "pal":
        rows.append(v_switch_row(m))
    tolerance = f("burst_phase")
    rows.append(figure_row("seam_step", derived(0.0, tolerance.minus, tolerance.plus, "deg"), sc.seam_step,
                           note="burst phase jump where the buffer loops"))
    return rows


def v_switch_row(m):
    """PAL's V-switch alternates line by line through the whole buffer: a
    frame that starts it afresh breaks the alternation on all its fields."""
    off = m.subcarrier.off_alternation
    frames = sorted({int(line // m.frame_lines) + 1 for line in off})
    where = "alternates through every frame" if not len(off) else (
        f"off on {len(off)} burst lines, in frame{'s' * (len(frames) > 1)} "
        f"{', '.join(map(str, frames))} of {round(m.lines / m.frame_lines)}")
    return Row("v_switch", len(off), "lines", 0, verdict=len(off) == 0,
               note=f"burst lines against one alternation through the buffer: {where}")


def sch_row(codes, m, s):
    found = measurement.sch_phase(codes, m, s)
    if found is None:
        return Row("sch_phase", "none", "deg", note="no field 1 with bursts to measure it on")
    later = ", ".join(f"{degrees:+.1f}" for _, degrees in found.fields[1:])
    return figure_row("sch_phase", s.figure("sch_phase"), found.degrees,
                      note=f"line {s.sch_line} of the first field 1 (buffer line {found.line}), +U against the "
                           "sync edge" + (f"; later fields 1: {later} deg" if later else ""))


def nominal_bar(s, rgb, amount):
    """The bar's U and V (share of white over black) for RGB shares at `amount`."""
    r, g, b = np.asarray(rgb) * amount
    y = np.dot(s.luma_weights, (r, g, b))
    return s.u_gain * (b - y), s.v_gain * (r - y)


NOT_SHOWN = "not shown by this picture"


def reported(row, why):
    """The row with its value kept and its verdict left out of the status."""
    return dataclasses.replace(row, verdict=None, note=f"{NOT_SHOWN}: {why}")


def picture_rows(m, s, vpc, code_volts=None):
    """The picture window's edges and the levels, judged where the content
    shows them: an edge where the luma steps clearly from blanking, black and
    white where colour bars stand, every level within half a code of the DAC
    besides the standard's tolerance (`code_volts` as for burst_rows)."""
    f, p = s.figure, m.picture
    rows = []
    if not len(p.lines):
        return [Row("picture", "none", verdict=None, note="no picture lines")]
    edges = {"picture_start": (p.start,), "active_line": (p.start, p.end),
             "blanking": (p.start, p.end), "front_porch": (p.end,)}
    values = {"picture_start": p.start, "active_line": p.end - p.start,
              "blanking": m.line_period - (p.end - p.start), "front_porch": p.front_porch}
    # Where black is blanking, a dark picture side (a portrait photo fitted
    # into 4:3) hides the window's edge: an edge inside the window is then
    # where the picture stops being dark.  A setup shows the window, and so
    # do colour bars as wide as the active line (not eight bars whose black
    # one, at blanking, hides the end); an edge reaching into the porches is
    # shown either way.
    start, porch, active = f("picture_start"), f("front_porch"), f("active_line")
    bars_fill = bool(m.bars) and abs(p.end - p.start - active.nominal) < active.nominal / BARS_FILL_WITHIN
    window_shown = s.setup or bars_fill
    inside = {p.start: p.start > start.nominal + start.plus, p.end: p.front_porch > porch.nominal + porch.plus}
    for name, needs in edges.items():
        if not all(math.isfinite(edge) for edge in needs):
            rows.append(Row(name, "none", "s", f(name).nominal, f(name).minus, f(name).plus, None,
                            f"{NOT_SHOWN}: no edge steps clearly from blanking"))
            continue
        row = figure_row(name, f(name), values[name], note="where the picture steps from blanking")
        if not window_shown and any(inside[edge] for edge in needs):
            row = reported(row, "black is blanking here, and the picture's dark side hides the edge")
        rows.append(row)
    rows.append(Row("picture_lines", len(p.lines), "lines", note=f"lines {p.lines.min()}-{p.lines.max()}"))
    scale = levels_scale(m, s, vpc)
    level = lambda name: widened(f(name), (scale if code_volts is None else code_volts) / 2)
    blank = m.levels.blanking
    if vpc is not None:
        rows.append(figure_row("sync_level", level("sync_level"), -m.levels.sync_amplitude * vpc,
                               note="tolerance widened by half a code" if code_volts != 0 else ""))
    else:
        rows.append(Row("sync_level", f("sync_level").nominal, "V", f("sync_level").nominal,
                        note="the scale's reference: levels are read against it"))
    bars = BarsReading.of(m, s, scale) if m.bars else None
    if bars is None:
        rows += [reported(figure_row("black_level", level("black_level"), (p.black - blank) * scale),
                          "no colour bars; the darkest picture luma"),
                 reported(figure_row("white_level", level("white_level"), (p.white - blank) * scale),
                          "no colour bars; the brightest picture luma")]
    else:
        rows += bars.level_rows(level)
    rows.append(figure_row("peak_level", level("peak_level"), (p.peak - blank) * scale,
                           note="highest composite sample"))
    rows += bar_rows(m, s, scale, bars)
    return rows


@dataclasses.dataclass
class BarsReading:
    """The colour bars' levels in volts above blanking: the black and the
    share of white the coloured bars stand on (a straight line through
    their luma against their RGB's), the white bar, and the black bar of
    eight-bar patterns."""
    standard: standards.Standard
    amount: float
    black: float
    white: float
    black_bar: float | None

    @classmethod
    def of(cls, m, s, scale):
        black, slope = bar_line(m, s.luma_weights)
        f = s.figure
        span = f("white_level").nominal - f("black_level").nominal
        volts = lambda code: (code - m.levels.blanking) * scale
        black_bar = volts(m.bars[7].luma) if len(m.bars) > 7 else None
        return cls(s, slope * scale / span, volts(black), volts(m.bars[0].luma), black_bar)

    def level_rows(self, level):
        """black_level from the black bar, or else the black the coloured bars
        stand on; white_level from the white bar, at white or, for bars
        whose white is their colours' share (75 % bars), at that share."""
        f = self.standard.figure
        if self.black_bar is not None:
            black = figure_row("black_level", level("black_level"), self.black_bar, note="the black bar")
        else:
            black = figure_row("black_level", level("black_level"), self.black,
                               note="the black the coloured bars stand on")
        full = level("white_level")
        nominal_black = f("black_level").nominal
        share = nominal_black + self.amount * (full.nominal - nominal_black)
        if abs(self.white - share) < abs(self.white - full.nominal):
            white = figure_row("white_level", derived(share, full.minus, full.plus, "V"), self.white,
                               note=f"the white bar, at the colours' {100 * self.amount:.0f} %")
        else:
            white = figure_row("white_level", full, self.white, note="the white bar")
        return [black, white]


def bar_line(m, weights):
    """The straight line through the coloured bars' luma (codes) against
    the luma of their RGB: its intercept, the black they stand on, and its
    slope, the codes of white over black at the bars' share."""
    y = measurement.BAR_RGB[1:7] @ np.asarray(weights)
    slope, intercept = np.polyfit(y, [bar.luma for bar in m.bars[1:7]], 1)
    return float(intercept), float(slope)


def bar_rows(m, s, scale, bars):
    if bars is None:
        return [Row("peak_chroma", m.picture.peak_chroma * scale, "V", note="no colour bars; peak chroma amplitude")]
    f = s.figure
    span = f("white_level").nominal - f("black_level").nominal
    errors, ratios = [], []
    for bar, rgb in zip(m.bars[1:7], measurement.BAR_RGB[1:7]):
        u, v = nominal_bar(s, rgb, bars.amount)
        errors.append(float(measurement.wrap_degrees(bar.hue - np.degrees(np.arctan2(v, u)))))
        ratios.append(100 * bar.chroma * scale / (np.hypot(u, v) * span))
    phase = f("burst_phase")
    # The bars' mean hue error is the burst's phase error against the chroma.
    mean_error = float(np.degrees(np.angle(np.mean(np.exp(1j * np.radians(errors))))))
    burst_phase = 180.0 - expected_steps(s) / 2 - mean_error
    rows = [figure_row("burst_phase", phase, burst_phase, note="against +U as the colour bars place it"),
            figure_row("bars_hue", derived(0.0, phase.minus, phase.plus, "deg"), mean_error,
                       (min(errors), max(errors)), note="hue error, yellow to blue, as a vectorscope reads it")]
    amplitude = f("burst_amplitude")
    share = 100 * amplitude.plus / amplitude.nominal
    rows.append(figure_row("bars_saturation", derived(100.0, share, share, "%"), float(np.median(ratios)),
                           (min(ratios), max(ratios)), note=f"{100 * bars.amount:.0f} % bars, "
                                                            f"{len(m.bars)} columns"))
    return rows


def check_rows(m, s, dac_bits, top_code_mv=None):
    vpc, scale_note = volts_per_code(m, dac_bits, top_code_mv)
    rows = timing_rows(m, s) + burst_rows(m, s, vpc) + subcarrier_rows(m, s) + picture_rows(m, s, vpc)
    return rows, scale_note


def shown(value, unit, resolution=None):
    """A value in the unit it is shown in, to a tenth of `resolution`."""
    if isinstance(value, str) or value is None:
        return "" if value is None else str(value)
    factor, _ = SHOWN.get(unit, (1, unit))
    if resolution:
        decimals = min(max(0, 1 - math.floor(math.log10(resolution * factor))), 9)
        return f"{value * factor:.{decimals}f}"
    return f"{value * factor:.4g}" if abs(value * factor) < 1e5 else f"{value * factor:.2f}"


def print_table(rows, header):
    print(header)
    table = [("row", "measured", "nominal", "tolerance", "unit", "verdict", "")]
    for r in rows:
        steps = [t for t in (r.minus, r.plus) if t]
        resolution = min(steps) if steps else None
        measured = shown(r.value, r.unit, resolution)
        if r.spread:
            measured += f" ({shown(r.spread[0], r.unit, resolution)}..{shown(r.spread[1], r.unit, resolution)})"
        tolerance = "" if r.minus is None else f"-{shown(r.minus, r.unit)}/+{shown(r.plus, r.unit)}"
        verdict = {True: "ok", False: "FAIL", None: ""}[r.verdict]
        table.append((r.name, measured, shown(r.nominal, r.unit, resolution), tolerance,
                      SHOWN.get(r.unit, (1, r.unit))[1], verdict, r.note))
    widths = [max(len(row[k]) for row in table) for k in range(6)]
    for row in table:
        print("  ".join(cell.ljust(w) for cell, w in zip(row[:6], widths)) + "  " + row[6])


def recognised(m):
    """The standard the samples show, and why: the family of the lines a
    field, the nearest subcarrier of that family to the burst's, and between
    standards of the same subcarrier (NTSC-M and NTSC-J) the setup."""
    per_field = m.frame_lines / (2 if m.vertical.interlaced else 1)
    table = [standards.get(name) for name in standards.NAMES]
    lines_a_field = lambda s: s.lines_per_frame / s.fields_per_frame
    nearest_lines = min(abs(lines_a_field(s) - per_field) for s in table)
    family = [s for s in table if abs(lines_a_field(s) - per_field) == nearest_lines]
    why = f"; recognised from {per_field:g} lines a field"
    burst = m.subcarrier.frequency_hz if len(m.bursts.lines) else math.nan
    if math.isfinite(burst):
        offset = min(abs(float(s.subcarrier_hz) - burst) for s in family)
        if offset <= RECOGNISED_WITHIN_HZ:
            family = [s for s in family if abs(float(s.subcarrier_hz) - burst) == offset]
            why += f", a {burst:.0f} Hz burst"
        else:
            why += f"; no subcarrier of theirs within {RECOGNISED_WITHIN_HZ:.0f} Hz of the burst's {burst:.0f} Hz"
    if len({s.setup for s in family}) > 1:
        setup, because = on_setup(m, family[0])
        if setup is not None:
            family = [s for s in family if s.setup == setup]
            why += because
    return family[0], why


def on_setup(m, s):
    """Whether black sits on a setup, and why, by standard `s`'s window and
    weights; None when the samples do not say.  Colour bars say where black
    is; a picture edge inside the window says that the window's sides are
    at blanking; else black is where the darkest luma lies."""
    if m.bars:
        black, because = bar_line(m, s.luma_weights)[0], " under the colour bars"
    else:
        f, p = s.figure, m.picture
        if p.start > f("picture_start").nominal + f("picture_start").plus or \
                p.front_porch > f("front_porch").nominal + f("front_porch").plus:
            return False, ", blanking beside the picture"
        black, because = p.black, ""
    share = (black - m.levels.blanking) / m.levels.sync_amplitude
    if not math.isfinite(share):
        return None, ""
    return share >= SETUP_SHARE, (", black on a setup" if share >= SETUP_SHARE else ", black at blanking") + because
