"""Where a frame's lines, bursts and picture sit, and the standard it follows:
what the decoders need to read a frame back, taken from whoever made it."""

import dataclasses
from fractions import Fraction

import numpy as np

from .timing import BURST_SAMPLES, FIRST_ACTIVE_LINE, Timing


# STAND-IN until rastrum_tools.standards reads the table of standards from the
# extension: NTSC-M's figures that the decoders use, in that table's terms.
@dataclasses.dataclass(frozen=True)
class _StandIn:
    name: str = "ntsc-m"
    title: str = "NTSC-M"
    colour_system: str = "ntsc"
    subcarrier_hz: Fraction = Fraction(315_000_000, 88)
    subcarrier_tolerance_hz: float = 10.0
    burst_phase_deg: float = 180.0
    burst_amplitude_volts: float = 40 / 140     # peak to peak
    black_volts: float = 7.5 / 140
    white_volts: float = 100 / 140
    luma_weights: tuple = (0.299, 0.587, 0.114)
    u_gain: float = 0.492111
    v_gain: float = 0.877283
    chroma_bandwidth_hz: float = 1.3e6
    luma_bandwidth_hz: float = 4.2e6


NTSC_M = _StandIn()

# The module's frame: 140 IRE are one volt.
IRE_PER_VOLT = 140.0
# Samples of the module's picture per pixel.
MODULE_SAMPLES_PER_PIXEL = 2


@dataclasses.dataclass(frozen=True)
class FrameLayout:
    standard: object              # the standard's figures (subcarrier, levels, gains)
    rate_hz: float
    samples_per_line: int
    burst_start: int              # first sample of the burst gate in a line
    burst_samples: int            # length of the burst gate
    picture_rows: np.ndarray      # frame line of each picture row, top to bottom
    picture_start: float          # sample at the left edge of the first pixel
    samples_per_pixel: float
    width: int
    blank_code: float             # code of blanking level
    codes_per_volt: float
    # Lines that carry a burst; None: the gate is read on every line, as a set does.
    burst_lines: np.ndarray | None = None
    # The maker's rounding, put back on average: volts added to the luma and
    # a share of full scale added to each of R, G and B.
    luma_bias_volts: float = 0.0
    rgb_bias: float = 0.0

    @property
    def height(self):
        return len(self.picture_rows)

    def volts(self, frame):
        """The frame's lines in volts above blanking."""
        codes = np.asarray(frame, dtype=np.float64).reshape(-1, self.samples_per_line)
        return (codes - self.blank_code) / self.codes_per_volt


def module_layout(timing: Timing, width: int, height: int) -> FrameLayout:
    """The layout of a frame made by rastrum.Encoder (or the tools' extension
    from the same picture) with this timing and picture size."""
    scale = max(timing.dac_scale, 1)
    return FrameLayout(
        standard=NTSC_M, rate_hz=timing.rate_hz, samples_per_line=timing.samples_per_line,
        burst_start=timing.burst_start, burst_samples=BURST_SAMPLES,
        picture_rows=np.arange(FIRST_ACTIVE_LINE, FIRST_ACTIVE_LINE + height),
        picture_start=timing.picture_start, samples_per_pixel=MODULE_SAMPLES_PER_PIXEL, width=width,
        blank_code=timing.code(0), codes_per_volt=IRE_PER_VOLT * scale,
        # The encoder truncates each level to whole IRE units, and each of R,
        # G and B to whole units of 1/100 before that: both half a unit low.
        luma_bias_volts=0.5 / IRE_PER_VOLT, rgb_bias=0.5 / 100)
