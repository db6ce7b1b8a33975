"""`rastrum boards`: for each board, the clock settings nearest the rate a
standard wants (four times its subcarrier, or --rate), the rate they really
give, and how far that and the board's crystal put the colour subcarrier off."""

import argparse
from fractions import Fraction

from . import clocks, targets
from .errors import UsageError
from .options import BoardsOptions, check_rate

# Crystal tolerances of common boards, in ppm: every frequency the board makes
# moves with its crystal.
CRYSTAL_PPM = (10, 20)


def add_parser(commands):
    # Options left out stay out of the namespace: the options record's defaults fill them in.
    parser = commands.add_parser("boards", help="clock settings for each board's sample rate",
                                 argument_default=argparse.SUPPRESS)
    parser.add_argument("--standard", help="standard to aim for (default: every standard)")
    parser.add_argument("--rate", type=float,
                        help="rate in Hz to aim for instead of four times the standard's subcarrier")
    return parser


def chosen_standards(name):
    from . import standards
    if name is None:
        return [standards.get(n) for n in standards.NAMES]
    try:
        return [standards.get(name)]
    except ValueError as error:
        raise UsageError(str(error)) from None


def subcarrier_error_hz(subcarrier_hz, aimed_hz, real_hz):
    """How far a frame made for `aimed_hz` puts its subcarrier off when played at
    `real_hz`: every frequency in it scales by real / aimed."""
    return float(Fraction(subcarrier_hz) * (Fraction(real_hz) / Fraction(aimed_hz) - 1))


def describe(setting):
    registers = ", ".join(f"{key.lower()} {float(value) / 1e6:.4f} MHz" if key.endswith("_HZ")
                          else f"{key.lower()} {value}" for key, value in setting.registers)
    return f"{registers}; {setting.note}"


def crystal_note(subcarrier_hz, error_hz, tolerance):
    """The subcarrier's error with each crystal tolerance at its worst, and
    whether that still keeps within the standard's tolerance."""
    parts = []
    for ppm in CRYSTAL_PPM:
        swing = float(subcarrier_hz) * ppm / 1e6
        worst = (error_hz - swing, error_hz + swing)
        verdict = "within" if all(tolerance.within(float(subcarrier_hz) + e) for e in worst) else "outside"
        parts.append(f"±{ppm} ppm crystal {worst[0]:+.1f}..{worst[1]:+.1f} Hz ({verdict})")
    return "; ".join(parts)


def rows(aimed_hz):
    for board, settings_for in {**clocks.BOARD_SETTINGS, **clocks.TIMER_SETTINGS}.items():
        try:
            yield from settings_for(aimed_hz)
        except ValueError as error:
            yield error


def print_table(title, aimed_hz, standard=None):
    print(f"{title}: aiming for {float(aimed_hz):,.2f} Hz")
    for setting in rows(aimed_hz):
        if isinstance(setting, ValueError):
            print(f"  {setting}")
            continue
        line = (f"  {setting.board:10s} {float(setting.rate_hz):15,.2f} Hz  "
                f"{setting.error_ppm(aimed_hz):+12.3f} ppm")
        crystal = None
        if standard is not None:
            error = subcarrier_error_hz(standard.subcarrier_hz, aimed_hz, setting.rate_hz)
            tolerance = standard.figure("subcarrier")
            verdict = "within" if tolerance.within(float(standard.subcarrier_hz) + error) else "outside"
            line += (f"  subcarrier {error:+10.2f} Hz from the rate ({verdict} "
                     f"-{tolerance.minus:g}/+{tolerance.plus:g} Hz)")
            crystal = crystal_note(standard.subcarrier_hz, error, tolerance)
        print(line)
        print(f"             {describe(setting)}")
        if crystal:
            print(f"             with the crystal: {crystal}")


def run(args):
    options = BoardsOptions.from_namespace(args)
    if options.rate is not None:
        check_rate(options.rate)
    if options.rate is not None and options.standard is None:
        print_table(f"{options.rate:,.0f} Hz", Fraction(options.rate))
    else:
        for standard in chosen_standards(options.standard):
            aimed = Fraction(options.rate) if options.rate is not None else standard.default_rate_hz
            print_table(f"{standard.title} ({standard.name})", aimed, standard)
    print("The subcarrier errors are those of a frame made for the aimed rate and played at the "
          "board's; a frame made at the board's own rate carries the standard's subcarrier, and "
          "only the crystal's error remains.")
    print("stm32-gpio: the program sets the timer; encode with --rate at the rate it makes. "
          "generic: whatever plays it sets the rate.")
    for target in targets.TARGETS.values():
        if target.rated_hz is not None:
            print(f"{target.name}: refused above {target.rated_hz:,.0f} Hz: {target.rating}.")
    return 0
