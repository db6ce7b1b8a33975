"""A receiver whose colour oscillator runs on through the frame, corrected
only during each line's burst gate, as an analogue set's APC loop is, with a
colour killer: what a TV with a narrow chroma PLL shows."""

import dataclasses

import numpy as np

from .composite import frame_lines, picture_from
from .timing import BURST_SAMPLES, FIRST_ACTIVE_LINE, Timing

# The receiver's crystal: the NTSC colour subcarrier, 315/88 MHz.
CRYSTAL_HZ = 315e6 / 88
# Loop bandwidth: "a few hundred hertz", inside the ±500 Hz APC pull-in range
# that NTSC chroma decoder datasheets give.
LOOP_BANDWIDTH_HZ = 300.0
# Damping of the second-order loop: the usual 1/sqrt(2), fast without ringing.
LOOP_DAMPING = 0.707
# Nominal burst: 20 IRE either side of blanking.
BURST_AMPLITUDE_IRE = 20.0
# The killer switches colour off below this share of the nominal burst, as
# measured by the synchronous (in-phase) detector...
KILLER_THRESHOLD = 0.35
# ...averaged over about this many burst lines (the killer's filter).
KILLER_LINES = 8
# The loop counts as locked while the phase error stays under this.
LOCK_TOLERANCE_RAD = np.radians(20)
# Frames the set has shown before the one decoded, so the loop has settled.
FRAMES_BEFORE = 3


@dataclasses.dataclass
class Reception:
    picture: np.ndarray        # height x width x 3, uint8
    locked: np.ndarray         # per active line: phase error within tolerance
    colour: np.ndarray         # per active line: colour on (not killed)
    oscillator_hz: float       # where the loop pulled the oscillator

    def summary(self):
        lines = len(self.colour)
        state = "locked" if self.locked.all() else (
            "lock lost" if not self.locked.any() else f"locked on {int(self.locked.sum())} of {lines} lines")
        killed = lines - int(self.colour.sum())
        colour = "colour on" if killed == 0 else f"colour killed on {killed} of {lines} lines"
        return (f"pll receiver: {state}, {colour}, oscillator at {self.oscillator_hz:.0f} Hz "
                f"(crystal {CRYSTAL_HZ:.0f} Hz)")


def receive(frame, width, height, dac_bits=8, dac_frequency_hz=14318000.0):
    """Shows the frame over and over to the PLL receiver and decodes the last
    showing with its oscillator and colour killer."""
    timing = Timing(float(dac_frequency_hz), int(dac_bits))
    lines = frame_lines(frame, timing)
    n = timing.samples_per_line
    scale = max(timing.dac_scale, 1)
    bursts = (lines[:, timing.burst_start:timing.burst_start + BURST_SAMPLES] - timing.code(0)) / scale
    k = timing.burst_start + np.arange(BURST_SAMPLES)
    # Second-order loop updated once a line.
    wn = 2 * np.pi * LOOP_BANDWIDTH_HZ * n / timing.rate_hz
    gain_phase, gain_frequency = 2 * LOOP_DAMPING * wn, wn * wn
    step = 2 * np.pi * CRYSTAL_HZ / timing.rate_hz   # oscillator, radians a sample
    phase, correction, killer = 0.0, 0.0, 0.0
    total = len(lines)
    angles, errors, levels = (np.zeros(total) for _ in range(3))
    for showing in range(FRAMES_BEFORE + 1):
        for line in range(total):
            theta = phase + (step + correction) * k
            burst = bursts[line]
            in_phase = -2 * np.dot(burst, np.sin(theta)) / BURST_SAMPLES
            quadrature = -2 * np.dot(burst, np.cos(theta)) / BURST_SAMPLES
            # The phase detector is a multiplier: its output is amplitude x sin(error).
            detector = quadrature / BURST_AMPLITUDE_IRE
            phase += gain_phase * detector
            correction += gain_frequency * detector / n
            killer += (in_phase / BURST_AMPLITUDE_IRE - killer) / KILLER_LINES
            angles[line], errors[line], levels[line] = phase, np.arctan2(quadrature, in_phase), killer
            phase = (phase + (step + correction) * n) % (2 * np.pi)
    active = slice(FIRST_ACTIVE_LINE, FIRST_ACTIVE_LINE + height)
    colour = levels[active] > KILLER_THRESHOLD
    # The oscillator's angle at each line's first sample is the U axis the
    # picture is demodulated against; within a line it runs at 4 samples a cycle.
    picture = picture_from(lines, timing, width, height, angles[active], colour)
    return Reception(picture, np.abs(errors[active]) < LOCK_TOLERANCE_RAD, colour,
                     float((step + correction) * timing.rate_hz / (2 * np.pi)))
