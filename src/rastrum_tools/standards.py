"""The television standards, read from the tools' extension: every figure
lives in the native table, none here."""

import dataclasses
import fractions

from . import _frames


@dataclasses.dataclass(frozen=True)
class Figure:
    """A nominal value and the deviation allowed below and above it."""
    nominal: float
    minus: float
    plus: float
    unit: str

    def within(self, value):
        return self.nominal - self.minus <= value <= self.nominal + self.plus


@dataclasses.dataclass(frozen=True)
class Standard:
    name: str
    title: str
    colour_system: str
    lines_per_frame: int
    fields_per_frame: int
    colour_fields: int
    setup: bool
    sch_line: int            # SCH's reference line of field 1
    first_broad_line: int    # the line whose start carries field 1's first broad pulse
    subcarrier_hz: fractions.Fraction
    line_rate_hz: fractions.Fraction
    figures: dict
    luma_weights: tuple
    u_gain: float
    v_gain: float
    progressive_rows: int
    chroma_bandwidth_hz: float
    luma_bandwidth_hz: float

    def figure(self, name):
        try:
            return self.figures[name]
        except KeyError:
            raise ValueError(f"no figure {name!r}; figures: {', '.join(self.figures)}") from None

    @property
    def default_rate_hz(self):
        """The DAC's rate a frame of this standard is made at unless one is
        given: four samples a subcarrier cycle."""
        return 4 * self.subcarrier_hz

    def picture_rows(self, scan):
        if scan == "progressive":
            return self.progressive_rows
        if scan == "interlaced":
            return self.progressive_rows * self.fields_per_frame
        raise ValueError(f"scan must be 'progressive' or 'interlaced', not {scan!r}")


def _standard(entry):
    fields = dict(entry)
    fields["subcarrier_hz"] = fractions.Fraction(*entry["subcarrier_hz"])
    fields["line_rate_hz"] = fractions.Fraction(*entry["line_rate_hz"])
    fields["figures"] = {name: Figure(**figure) for name, figure in entry["figures"].items()}
    return Standard(**fields)


_TABLE = {entry["name"]: _standard(entry) for entry in _frames.standards()}
NAMES = tuple(_TABLE)


def get(name):
    """The standard of that name; ValueError naming the choices otherwise."""
    try:
        return _TABLE[name]
    except KeyError:
        raise ValueError(f"unknown standard {name!r}; choose from {', '.join(NAMES)}") from None
