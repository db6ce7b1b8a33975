"""`rastrum check`: a frame measured against its standard, as an
oscilloscope and a vectorscope would, one row a figure."""

import argparse
import json
import sys

import numpy as np

from . import frame_files, measurement, outputs, standards
from .errors import Refused, UsageError
from . import timing
from .capture import checking
from .options import CheckOptions, check_count, check_rate, hertz, option_name
from .timing import DEFAULT_RATE_HZ
from .verdicts import check_rows, print_table, recognised, sch_row, volts_per_code


def add_parser(commands):
    # Options left out stay out of the namespace: the options record's defaults fill them in.
    parser = commands.add_parser("check", help="measure a frame against its standard (a scope and a vectorscope)",
                                 argument_default=argparse.SUPPRESS)
    parser.add_argument("frame", help="frame file: C header (module or compact), .bin of 8- or 16-bit "
                                      "little-endian codes, or .npy")
    parser.add_argument("--rate", type=float, metavar="HZ", help="DAC rate in Hz (default: the compact header's, else "
                                                   f"{DEFAULT_RATE_HZ:.0f})")
    parser.add_argument("--dac-bits", type=int, metavar="N", help="DAC resolution: sets the volts of a code (the module's "
                        "scale, 140 x dac_scale codes a volt) and a .bin file's code width; default: the "
                        "compact header's, else recognised from the sync, else the sync is taken as nominal")
    parser.add_argument("--standard", choices=standards.NAMES,
                        help="the standard to measure against (default: the one the samples show: their "
                             "lines a field, their burst's frequency and whether black sits on a setup)")
    parser.add_argument("--signal", choices=("composite", "svideo"),
                        help="svideo: luma and chroma interleaved, measured as the composite signal they add "
                             "up to (default: the compact header's, else composite)")
    parser.add_argument("--plot", metavar="PNG", help="PNG of the vertical interval and one line with every measured edge")
    parser.add_argument("--line", type=int, metavar="N", help="frame line (from 0) for --plot (default: middle picture line)")
    parser.add_argument("--json", action="store_true", help="print the table as JSON")
    checking.add_arguments(parser)
    return parser


def run(args):
    options = CheckOptions.from_namespace(args)
    return checking.run(options) if checking.is_capture(options) else check_frame(options)


def check_frame(options):
    wanted = [(option, path) for option, path in (("--plot", options.plot), ("--preview", options.preview))
              if path is not None]
    if wanted:
        outputs.check_paths(wanted, [("the frame", options.frame)])
    if options.line is not None and options.plot is None:
        raise UsageError("--line needs --plot")
    if options.rate is not None:
        check_rate(options.rate)
    check_count(options.dac_bits, "--dac-bits", 1, timing.MAX_DAC_BITS)
    frame = frame_files.read_frame(options.frame, options.dac_bits)
    rate = options.rate if options.rate is not None else frame.rate_hz or DEFAULT_RATE_HZ
    dac_bits = options.dac_bits if options.dac_bits is not None else frame.dac_bits
    svideo = (options.signal or ("svideo" if frame.channels == 2 else "composite")) == "svideo"
    codes, m = measured(options, frame, rate, svideo)
    s, why = (standards.get(options.standard), "") if options.standard else recognised(m)
    # The header's top-code voltage holds for its own DAC bits only.
    top_code_mv = frame.top_code_mv if dac_bits == frame.dac_bits else None
    try:
        rows, scale_note = check_rows(m, s, dac_bits, top_code_mv)
    except Refused as refusal:
        # The bits refused may be the file's own, so the message shows those.
        raise UsageError(f"{option_name(refusal.subject)} {dac_bits}: {refusal.reason}") from None
    rows.append(sch_row(codes, m, s))
    failed = [r.name for r in rows if r.verdict is False]
    what = f"{len(codes)} S-Video samples (luma plus chroma)" if svideo else f"{len(codes)} codes"
    header = (f"{options.frame}: {what} at {hertz(rate)} Hz, against {s.title} ({s.name}{why}); "
              f"levels: {scale_note}; {len(failed)} of {sum(r.verdict is not None for r in rows)} rows "
              f"out of tolerance" + (f" ({', '.join(failed)})" if failed else ""))
    files = {}
    if options.plot is not None:
        files[options.plot] = plot_check(codes, m, options.line)
    if options.preview is not None:
        from .capture.views import preview

        files[options.preview] = preview(codes, rate, m, s, volts_per_code(m, dac_bits, top_code_mv)[0])
    outputs.write_all(files)
    if options.json:
        json.dump({"frame": options.frame, "rate_hz": rate, "standard": s.name, "levels": scale_note,
                   "rows": [r.as_dict() for r in rows]}, sys.stdout, indent=1, allow_nan=False)
        print()
    else:
        print_table(rows, header)
    return 1 if failed else 0


def measured(options, frame, rate, svideo):
    """The codes and their measurement.  A .bin read without --dac-bits may
    be 8-bit codes or 16-bit words (another generator's, at a scale of its
    own): both readings are measured and the one whose samples keep more of
    their standard's figures is taken.  Where none measures, a UsageError
    says why, with a hint where the samples measure as S-Video."""
    readings = [frame.codes]
    if frame.format == "bin" and options.dac_bits is None and len(frame.codes) % 2 == 0:
        # The same bytes read at the other width, little-endian as the file holds them.
        as_words = frame.codes.max() <= 255
        raw = frame.codes.astype(np.uint8 if as_words else "<u2").tobytes()
        readings.append(np.frombuffer(raw, "<u2" if as_words else np.uint8).astype(np.uint16))
    found, error = [], None
    for reading in readings:
        codes = svideo_as_composite(options.frame, reading) if svideo else reading
        try:
            found.append((codes, measurement.measure(codes, rate)))
        except measurement.MeasurementError as failure:
            error = error or failure
    if len(found) > 1:
        failures = lambda m: sum(r.verdict is False for r in check_rows(m, recognised(m)[0], None)[0])
        found.sort(key=lambda pair: failures(pair[1]))
    if found:
        return found[0]
    hint = ""
    if not svideo and len(frame.codes) % 2 == 0:
        try:
            measurement.measure(svideo_as_composite(options.frame, frame.codes), rate)
            hint = "; as S-Video's luma and chroma interleaved it measures: give --signal svideo"
        except (measurement.MeasurementError, UsageError):
            pass
    raise UsageError(f"cannot measure {options.frame}: {error}{hint}") from None


def svideo_as_composite(path, codes):
    """S-Video's luma and chroma (interleaved) as the composite signal they
    add up to: chroma less its resting code, its most common one (no colour)."""
    if len(codes) % 2:
        raise UsageError(f"cannot read {path} as S-Video: {len(codes)} codes do not pair into luma and chroma")
    luma, chroma = codes[0::2], codes[1::2]
    rest = chroma.min() + np.bincount(chroma - chroma.min()).argmax()
    return luma + chroma - rest


def plot_check(codes, m, line):
    """PNG bytes: the vertical interval and one line, every measured edge marked."""
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import pyplot

    x = np.asarray(codes, dtype=float)
    n, period = len(x), m.line_samples
    picture_lines = m.picture.lines
    if line is None:
        # The middle picture line of the first field (a field's half lines lie at its ends).
        first_field = picture_lines[picture_lines < m.vertical.lines_per_field]
        shown = first_field if len(first_field) else picture_lines
        line = int(shown[len(shown) // 2]) if len(shown) else m.lines // 2
    if not 0 <= line < m.lines:
        raise UsageError(f"--line must be from 0 to {m.lines - 1}")
    figure, (top, bottom) = pyplot.subplots(2, 1, figsize=(12, 7.5), dpi=100)
    # The vertical interval: the first field's equalizing and broad pulses
    # with a line either side.
    runs = m.vertical.runs
    first = (runs[0][0] - 1) if runs else -1
    count = sum((b - a) % m.lines + 1 for a, b, _ in runs) + 3
    if first + count > m.lines:
        # An interval that wraps round the buffer's end: its first lines are
        # the buffer's last, counted back from line 0.
        first -= m.lines
    start = m.origin + first * period
    index = np.arange(int(np.floor(start)), int(np.ceil(start + count * period)))
    top.plot((index - m.origin) / period, x[index % n], linewidth=0.7, color="tab:blue")
    for pulse in m.pulses:
        at = (pulse.lead - m.origin) / period
        at = (at - first) % m.lines + first
        if first <= at <= first + count:
            colour = {"H": "tab:red", "E": "tab:purple", "B": "tab:brown"}.get(pulse.kind, "k")
            top.axvline(at, color=colour, linewidth=0.6, alpha=0.7)
            top.axvline(at + pulse.width / period, color=colour, linewidth=0.6, alpha=0.7, linestyle=":")
    v = m.vertical
    top.set_title(f"vertical interval: {v.equalizing_before} equalizing, {v.broad} broad, "
                  f"{v.equalizing_after} equalizing pulses (red hsync, purple equalizing, brown broad; "
                  "solid: leading edge, dotted: trailing)", fontsize=9)
    top.set_xlabel("line (from the frame's line 0; below 0: the buffer's last lines)" if first < 0
                   else "line (from the frame's line 0)")
    top.set_ylabel("DAC code")
    # One line, with its edges.
    lead = m.origin + line * period
    index = np.arange(int(np.floor(lead)) - 10, int(np.ceil(lead + period)) + 10)
    micros = lambda sample: (sample - lead) / m.rate_hz * 1e6
    bottom.step(micros(index), x[index % n], where="mid", linewidth=0.7, color="tab:blue")
    marks = [("sync", lead, "tab:red"), ("next sync", lead + period, "tab:red")]
    for pulse in m.pulses:
        if abs(pulse.lead - lead) < 0.25 * period or abs(pulse.lead + n - lead) < 0.25 * period:
            marks.append(("sync end", lead + pulse.width, "tab:red"))
            break
    hit = np.nonzero(m.bursts.lines == line)[0]
    if len(hit):
        k = hit[0]
        marks += [("burst", lead + m.bursts.start[k] * m.rate_hz, "tab:orange"),
                  ("burst end", lead + m.bursts.end[k] * m.rate_hz, "tab:orange")]
    if len(picture_lines):
        marks += [("picture", lead + m.picture.start * m.rate_hz, "tab:green"),
                  ("picture end", lead + m.picture.end * m.rate_hz, "tab:green")]
    low, high = x.min(), x.max()
    for k, (label, at, colour) in enumerate(marks):
        bottom.axvline(micros(at), color=colour, linewidth=0.8, linestyle="--")
        bottom.text(micros(at), high + (0.03 + 0.045 * (k % 3)) * (high - low), f"{label} {micros(at):.3f}",
                    fontsize=7, ha="center", color=colour)
    for name, level in (("sync tip", m.levels.sync_tip), ("blanking", m.levels.blanking)):
        bottom.axhline(level, color="grey", linewidth=0.5, linestyle=":")
        bottom.text(micros(index[-1]), level, f" {name}", fontsize=7, va="center")
    bottom.set_ylim(low - 0.05 * (high - low), high + 0.18 * (high - low))
    bottom.set_xlabel("time from the sync's leading edge (us)")
    bottom.set_ylabel("DAC code")
    bottom.set_title(f"line {line}: edges at their 50 % points", fontsize=9)
    figure.tight_layout()
    return outputs.png_of_figure(figure)
