"""`rastrum check CAPTURE`: a capture from a scope or a capture card put on
its line grid and measured with the frame's own measurements; the rows a
capture cannot show are said, with why, and a diagnosis follows the table."""

import dataclasses
import json
import sys

import numpy as np

from .. import hold, measurement, outputs, standards, verdicts
from ..options import check_rate, hertz
from ..errors import UsageError
from . import diagnosis, folding, grid, readers

# A sync this many times the standard's says the input was left at the
# scope's 1 Mohm: twice the level into 75 ohm from a 75 ohm source, less
# from a source of lower impedance.
UNTERMINATED = (1.45, 2.2)
# Rows whose chroma the DAC's hold scales.
CHROMA_ROWS = ("burst_amplitude", "bars_saturation")
FRAME_ROWS = ("lines", "field_rate", "vertical_interval")
INTERVAL_ROWS = ("equalizing", "broad", "serration")


def add_arguments(parser):
    group = parser.add_argument_group("captures from a scope or a capture card (.csv, .wav, raw samples, "
                                      ".npy of floating point volts; S-Video as two channels: a stereo .wav "
                                      "or a two-column .npy, else with --signal svideo)")
    group.add_argument("--capture-rate", type=float, metavar="HZ",
                       help="the sampler's rate, where the file does not carry it (raw samples, .npy, a CSV "
                            "without a time column or an interval)")
    group.add_argument("--capture-format", choices=tuple(readers.RAW_FORMATS),
                       help="read FRAME as raw samples of this format (u8, s16le, ...: codes, levels read "
                            "against the sync; f32le, f64le: volts)")
    group.add_argument("--preview", metavar="PNG", help="PNG of what a set shows of the frame, or of a capture "
                                                        "that holds a whole frame")


def is_capture(args):
    return readers.is_capture(args.frame, args.capture_format)


def not_measured(row, why):
    return dataclasses.replace(row, value="not measured", verdict=None, spread=None, note=why)


def hold_judged(row, gain, rate):
    """The row against what the DAC's hold at `rate` leaves of the standard's figure."""
    if not isinstance(row.value, (int, float)):
        return row
    nominal = row.nominal * gain
    verdict = all(nominal - row.minus <= v <= nominal + row.plus
                  for v in (row.spread or (row.value,)))
    return dataclasses.replace(row, nominal=nominal, verdict=verdict,
                               note=f"{row.note}; against the hold's {100 * gain:.1f} % at {rate:.0f} Hz".lstrip("; "))


def hsync_jitter(m):
    """Rms and largest departure (seconds) of the hsyncs' leading edges from
    the grid, once clamped to blanking (before, a wandering level moves
    where the edges cross half the sync)."""
    leads = np.array([p.lead for p in m.pulses if p.kind == "H"])
    residual = leads - m.origin - np.round((leads - m.origin) / m.line_samples) * m.line_samples
    residual -= np.median(residual)
    return float(np.sqrt(np.mean(residual ** 2))) / m.rate_hz, float(np.max(np.abs(residual))) / m.rate_hz


def images_said(reach):
    """Which level the hold's images were counted at."""
    if reach.largest is None:
        return "no hold image folds near it"
    response, shown = reach.images.bound(reach.largest[0])
    if shown is None:
        why = ("the capture shows none lower" if reach.images.measured
               else "no image lands clear of fsc under the sampler's Nyquist frequency")
        return f"the hold's images at the level the hold alone leaves them ({why})"
    image, landing, _ = shown
    return (f"the hold's images above {image / 1e6:.3f} MHz {-20 * np.log10(response):.1f} dB or more under the "
            f"hold's level, as the one there shows where it lands at {landing / 1e6:.3f} MHz")


def subcarrier_judged(row, reach, g, dac_assumed):
    """The subcarrier by the sampler's timebase, judged only when the capture
    can read it to within its tolerance."""
    tolerance = min(row.minus, row.plus)
    note = f"{row.note}; by the sampler's timebase"
    if reach.total_hz <= tolerance:
        return dataclasses.replace(row, note=f"{note}, to +-{reach.total_hz:.2f} Hz ({images_said(reach)}"
                                             + ("; the DAC taken at 4fsc" if dac_assumed else "") + ")")
    if not np.isfinite(reach.scatter_hz):
        off = "too few bursts to show their scatter"
    else:
        off = f"it can be {reach.total_hz:.1f} Hz off (the bursts' scatter {reach.scatter_hz:.2f} Hz"
        if reach.largest is not None:
            image, lands = reach.largest
            off += (f", the DAC's hold images folded by the sampler up to {reach.folded_hz:.1f} Hz (the one "
                    f"at {image / 1e6:.3f} MHz lands at {lands / 1e6:.3f} MHz; {images_said(reach)}"
                    + ("; the DAC taken at 4fsc: give --rate for another" if dac_assumed else "") + ")")
        off += ")"
    return dataclasses.replace(row, verdict=None, note=f"{note}; not judged: {g.lines} lines are too few to "
                                                       f"read it to +-{tolerance:g} Hz: {off}")


def capture_rows(rows, g, m, s, capture, dac_rate):
    """The frame's rows, where a capture differs: what it cannot show, its
    own sync jitter, and chroma against the DAC's hold when the rate is known."""
    out = []
    has_interval = len(m.broad_widths) > 0
    for row in rows:
        if row.name in FRAME_ROWS and not g.whole_frame:
            row = not_measured(row, f"the capture holds {g.capture_lines:.0f} lines, not two vertical syncs "
                                    "a frame apart")
        elif row.name in INTERVAL_ROWS and not has_interval:
            row = not_measured(row, f"the vertical interval is not in these {g.lines} lines")
        elif row.name == "seam_step":
            row = not_measured(row, "where the board's buffer loops is not known in a capture")
        elif row.name == "sync_jitter":
            rms, largest = hsync_jitter(m)
            row = dataclasses.replace(row, value=largest,
                                      note=f"largest departure of an hsync's leading edge from the line grid "
                                           f"fitted over the capture's {g.edges} edges; rms {rms * 1e9:.2f} ns")
        elif row.name == "line_rate":
            row = dataclasses.replace(row, note=(row.note + "; " if row.note else "")
                                      + "by the sampler's timebase")
        elif row.name == "subcarrier" and isinstance(row.value, float):
            # Without --rate, the DAC is taken at the rate encode makes the standard's frames at.
            reach = folding.reach(m, g.line_period_s, capture.samples, capture.rate_hz,
                                  dac_rate or float(s.default_rate_hz))
            row = subcarrier_judged(row, reach, g, dac_rate is None)
        elif row.name in CHROMA_ROWS and dac_rate:
            row = hold_judged(row, hold.gain(s.subcarrier_hz, dac_rate), dac_rate)
        out.append(row)
    return out


def recognised(m, g):
    """The standard the capture shows: as a frame's, from its lines a field
    when it holds a whole frame; from a few lines, the lines a field of the
    standards whose line rate is nearest the capture's."""
    if g.whole_frame:
        return verdicts.recognised(m)
    rate = 1 / g.line_period_s
    table = [standards.get(name) for name in standards.NAMES]
    nearest = min(table, key=lambda s: abs(float(s.line_rate_hz) - rate))
    field = nearest.lines_per_frame / nearest.fields_per_frame
    as_field = dataclasses.replace(m, vertical=dataclasses.replace(m.vertical, lines_per_field=field,
                                                                   interlaced=True))
    s, why = verdicts.recognised(as_field)
    return s, why.replace(f"{field:g} lines a field", f"a {rate:.0f} Hz line rate")


def levels_scale(capture, m, s):
    """Volts a unit of the grid's samples, or None to read levels against
    the sync; and the note on the input's termination."""
    if not capture.in_volts:
        return None, "levels: the samples are codes, read against the sync", None
    nominal = -s.figure("sync_level").nominal
    ratio = m.levels.sync_amplitude / nominal
    if UNTERMINATED[0] <= ratio <= UNTERMINATED[1]:
        note = (f"unterminated input: the sync is {ratio:.2f} x the standard's {nominal * 1e3:.0f} mV, so the "
                "input was probably not terminated in 75 ohm; levels are judged scaled back to the sync")
        return None, f"levels: scaled back {1 / ratio:.3f} x to the sync", note
    return 1.0, "levels: volts against blanking", None


def checked_options(args):
    if args.line is not None and args.plot is None:
        raise UsageError("--line needs --plot")
    wanted = [(option, path) for option, path in (("--plot", args.plot), ("--preview", args.preview))
              if path is not None]
    outputs.check_paths(wanted, [("the capture", args.frame)])
    for option, value in (("--capture-rate", args.capture_rate), ("--rate", args.rate)):
        if value is not None:
            check_rate(value, option)


def run(args):
    checked_options(args)
    capture = readers.read_capture(args.frame, args.capture_format, args.capture_rate, args.signal)
    try:
        g = grid.on_grid(capture.samples, capture.rate_hz)
        # The grid has found the lines a capture holds, however few.
        m = measurement.measure(g.samples, g.rate_hz, min_lines=1)
    except (grid.GridError, measurement.MeasurementError) as error:
        raise UsageError(f"cannot measure {args.frame}: {error}") from None
    s, why = (standards.get(args.standard), "") if args.standard else recognised(m, g)
    vpc, scale_note, termination = levels_scale(capture, m, s)
    # Volts carry no DAC code to widen the level tolerances by.
    code = 0.0 if capture.in_volts else None
    rows = (verdicts.timing_rows(m, s) + verdicts.burst_rows(m, s, vpc, code) + verdicts.subcarrier_rows(m, s)
            + verdicts.picture_rows(m, s, vpc, code))
    rows = capture_rows(rows, g, m, s, capture, args.rate)
    rows.append(verdicts.sch_row(g.samples, m, s) if g.whole_frame else
                verdicts.Row("sch_phase", "not measured", "deg", note="field 1's reference line needs a whole frame"))
    findings = diagnosis.diagnose(rows, termination)
    failed = [r.name for r in rows if r.verdict is False]
    unmeasured = [r.name for r in rows if r.value == "not measured"]
    header = (f"{args.frame}: {len(capture.samples)} samples ({capture.source}) at {capture.rate_hz:.0f} Hz, "
              f"{g.capture_lines:.1f} lines, measured as {g.lines} lines of {g.samples_per_line} samples at "
              f"{hertz(round(g.rate_hz))} Hz against {s.title} ({s.name}{why}); {scale_note}; offset "
              f"{g.offset * (1e3 if capture.in_volts else 1):.4g}{' mV' if capture.in_volts else ''} at blanking; "
              f"{len(failed)} of {sum(r.verdict is not None for r in rows)} rows out of tolerance"
              + (f" ({', '.join(failed)})" if failed else "")
              + (f"; not measured: {', '.join(unmeasured)}" if unmeasured else ""))
    files = {}
    if args.plot is not None:
        from .views import plot_capture

        chroma = hold.gain(s.subcarrier_hz, args.rate) if args.rate else 1.0
        files[args.plot] = plot_capture(g, m, s, args.line, vpc, chroma)
    if args.preview is not None:
        if not g.whole_frame:
            raise UsageError(f"--preview needs a whole frame: {args.frame} holds {g.capture_lines:.0f} lines, "
                             "not two vertical syncs a frame apart")
        from .views import preview

        files[args.preview] = preview(g.samples, g.rate_hz, m, s, vpc)
    outputs.write_all(files)
    if args.json:
        json.dump({"frame": args.frame, "capture_rate_hz": capture.rate_hz, "standard": s.name,
                   "levels": scale_note, "rows": [r.as_dict() for r in rows], "diagnosis": findings},
                  sys.stdout, indent=1, allow_nan=False)
        print()
    else:
        verdicts.print_table(rows, header)
        print("diagnosis:")
        for finding in findings:
            print(f"  - {finding}")
    return 1 if failed else 0
