"""How far a capture's reading of the subcarrier can be from the truth: the
bursts' own scatter about their phase line, and the DAC's hold images that
a sampler without an anti-alias filter folds next to the subcarrier.

A DAC held at f_dac leaves images of the burst at n f_dac +- fsc.  Sampled
at f_cap, an image lands at |n f_dac +- fsc - m f_cap|; within the burst's
own bandwidth of fsc, no single burst can tell it from the burst, and its
phase against the burst turns by a fixed amount a line.  When that turn is
slow, a few lines see a phase ramp, which reads as a frequency offset (a
4fsc DAC of PAL-N at 50 MS/s: 13 fsc and 15 fsc land 149 kHz either side
of fsc and beat against the burst once in about 49 lines)."""

import dataclasses

import numpy as np

from .. import hold

# Images up to this order of the DAC's rate are counted, at the level the
# hold alone leaves them (the reconstruction filter, unknown here, only
# takes them down further).  Past the 8th the hold alone leaves each under
# 5 % of the chroma, and any reconstruction filter a small part of that.
HOLD_ORDERS = 8
# Bursts' scatter: the estimate's standard error times this.
SCATTER_COVERAGE = 2.0


@dataclasses.dataclass
class Reach:
    """How far the subcarrier's reading can be off, in hertz."""
    scatter_hz: float             # from the bursts' phases about their line
    folded_hz: float              # what folded hold images can add
    largest: tuple | None         # the image that can add most: its frequency and where it lands, Hz

    @property
    def total_hz(self):
        return self.scatter_hz + self.folded_hz


def runs(lines):
    """Index arrays of the runs of neighbouring burst lines."""
    return np.split(np.arange(len(lines)), np.flatnonzero(np.diff(lines) != 1) + 1)


def centred_lines(lines):
    """Each burst line less its run's mean: the least-squares slope over the
    runs, each with its own intercept, is sum(u d) / sum(u u)."""
    lines = np.asarray(lines, np.float64)
    u = np.empty(len(lines))
    for run in runs(lines):
        u[run] = lines[run] - lines[run].mean()
    return u


def scatter_hz(phases_deg, lines, line_s):
    """The bursts' phase line's standard error, as hertz: each step between
    neighbouring burst lines less the pattern's quarter turns, summed along
    each run to a drift whose least-squares line the estimate is."""
    u = centred_lines(lines)
    drift = np.empty(len(u))
    for run in runs(lines):
        steps = (np.diff(np.asarray(phases_deg)[run]) + 45.0) % 90.0 - 45.0
        drift[run] = np.concatenate([[0.0], np.cumsum(steps)])
        drift[run] -= drift[run].mean()
    count = len(runs(lines))
    if len(u) < count + 2 or not np.any(u):
        return np.inf
    slope = np.sum(u * drift) / np.sum(u * u)
    residual = drift - slope * u
    error = np.sqrt(np.sum(residual ** 2) / (len(u) - count - 1) / np.sum(u * u))
    return SCATTER_COVERAGE * float(error) / 360.0 / line_s


def window_response(offset_hz, length_s):
    """What the burst's Hann-windowed phase reading keeps of a tone
    `offset_hz` from the subcarrier."""
    tau = np.linspace(-0.5, 0.5, 257) * length_s
    window = np.hanning(len(tau))
    return abs(np.sum(window * np.exp(2j * np.pi * offset_hz * tau))) / np.sum(window)


def folded_hz(dac_hz, capture_hz, subcarrier_hz, phases_deg, lines, line_s, window_s):
    """The most the folded hold images can move the reading, and the image
    that can move it most.  An image of relative level r adds r sin(psi_k + c)
    to burst k's phase, psi_k its turn against the burst; the reading's
    least-squares slope takes at most r |sum u_k e^(i psi_k)| / sum u_k^2 of
    it, whatever c."""
    u = centred_lines(lines)
    phases = np.radians(phases_deg)
    at_subcarrier = hold.gain(subcarrier_hz, dac_hz)
    total, largest, most = 0.0, None, 0.0
    for order in range(1, HOLD_ORDERS + 1):
        for side in (1, -1):
            image = order * dac_hz + side * subcarrier_hz
            folded = image - np.round(image / capture_hz) * capture_hz
            # Folded to a negative frequency, the image's phase turns the other way.
            turn = 1 if folded >= 0 else -1
            offset = abs(folded) - subcarrier_hz
            level = abs(hold.gain(image, dac_hz) / at_subcarrier) * window_response(offset, window_s)
            psi = 2 * np.pi * offset * line_s * np.asarray(lines) + (turn * side - 1) * phases
            slope = level * abs(np.sum(u * np.exp(1j * psi))) / np.sum(u * u)
            moved = slope / (2 * np.pi * line_s)
            total += moved
            if moved > most:
                most, largest = moved, (image, abs(folded))
    return total, largest


def reach(m, line_s, capture_hz, dac_hz):
    """How far the subcarrier read from the bursts of `m` can be off."""
    b = m.bursts
    # The phase is read over the middle half of each burst.
    window = float(np.mean(b.end - b.start)) / 2
    moved, largest = folded_hz(dac_hz, capture_hz, m.subcarrier.frequency_hz, b.phase, b.lines, line_s, window)
    return Reach(scatter_hz(b.phase, b.lines, line_s), moved, largest)
