"""A model of the receiver: the picture a TV shows, read back from the
frame's samples alone."""

import numpy as np

from .timing import FIRST_ACTIVE_LINE, BURST_SAMPLES, Timing

# Chroma bandwidth of an ordinary NTSC receiver's colour-difference filters.
CHROMA_CUTOFF_HZ = 1.3e6
# The encoder's mapping of 0..100 onto 7.5..100 IRE, and its colour gains.
PICTURE_GAIN, SETUP_IRE = 0.925, 7.5
LUMA_WEIGHTS = (0.299, 0.587, 0.114)
U_GAIN, V_GAIN = 0.4921, 0.8773
SAMPLES_PER_CYCLE = 4
# Levels are truncated to whole IRE units: on average half a unit low.
TRUNCATION_BIAS = 0.5


def lowpass_kernel(rate_hz, cutoff_hz=CHROMA_CUTOFF_HZ, taps=None):
    """Hann-windowed sinc with unit gain at DC."""
    taps = taps or 2 * int(round(2 * rate_hz / cutoff_hz)) + 1
    n = np.arange(taps) - (taps - 1) / 2
    kernel = np.sinc(2 * cutoff_hz / rate_hz * n) * np.hanning(taps + 2)[1:-1]
    return kernel / kernel.sum()


def subcarrier_phase(lines, burst_start):
    """Phase of each line's burst: the angle at which its reference sine sits,
    from a synchronous detection over the burst's whole cycles."""
    burst = lines[:, burst_start:burst_start + BURST_SAMPLES].astype(np.float64)
    burst -= burst.mean(axis=1, keepdims=True)
    k = np.arange(BURST_SAMPLES)
    in_phase = burst @ np.cos(np.pi * k / 2)
    quadrature = burst @ np.sin(np.pi * k / 2)
    # The burst is -sin(theta) along the line, with theta the U axis.
    return np.arctan2(-in_phase, -quadrature)


def separate(line_codes):
    """Luma as the mean over one subcarrier cycle, chroma as what is left."""
    padded = np.pad(line_codes, ((0, 0), (1, 2)), mode="edge")
    window = sum(padded[:, i:i + line_codes.shape[1]] for i in range(SAMPLES_PER_CYCLE))
    luma = window / SAMPLES_PER_CYCLE
    return luma, line_codes - luma


def demodulate(chroma, angle, rate_hz):
    """U and V of every sample: products with the regenerated subcarrier,
    low-pass filtered."""
    theta = np.pi * np.arange(chroma.shape[1]) / 2 + angle[:, None]
    kernel = lowpass_kernel(rate_hz)
    filt = lambda x: np.apply_along_axis(np.convolve, 1, x, kernel, mode="same")
    return filt(2 * chroma * np.sin(theta)), filt(2 * chroma * np.cos(theta))


def yuv_to_rgb(y, u, v):
    """Inverse of the encoder's colour difference: IRE 0..100 to bytes.  The
    encoder truncates bytes to whole IRE units, so each unit stands for the
    middle of its range of bytes."""
    red = y + v / V_GAIN
    blue = y + u / U_GAIN
    green = (y - LUMA_WEIGHTS[0] * red - LUMA_WEIGHTS[2] * blue) / LUMA_WEIGHTS[1]
    rgb = (np.stack([red, green, blue], axis=-1) + TRUNCATION_BIAS) * 2.55
    return np.clip(np.rint(rgb), 0, 255).astype(np.uint8)


def picture_from(lines, timing, width, height, line_angle, colour=None):
    """The picture of the active lines, demodulated with the subcarrier at
    angle `line_angle` (one per active line, the angle of the U axis at the
    line's first sample); chroma is dropped on lines where `colour` is False."""
    active = lines[FIRST_ACTIVE_LINE:FIRST_ACTIVE_LINE + height]
    ire = (active - timing.code(0)) / max(timing.dac_scale, 1)
    # Demodulate the whole line so the filters settle before the picture.
    luma, chroma = separate(ire)
    u, v = demodulate(chroma, np.asarray(line_angle, dtype=np.float64), timing.rate_hz)
    if colour is not None:
        u, v = u * np.asarray(colour)[:, None], v * np.asarray(colour)[:, None]
    picture = slice(timing.picture_start, timing.picture_start + 2 * width)
    # Each pixel is two samples; the colour is read at their centre.
    pair = lambda x: x[:, picture].reshape(height, width, 2).mean(axis=2)
    y = (pair(luma) + TRUNCATION_BIAS - SETUP_IRE) / PICTURE_GAIN
    return yuv_to_rgb(y, pair(u) / PICTURE_GAIN, pair(v) / PICTURE_GAIN)


def frame_lines(frame, timing):
    return np.asarray(frame, dtype=np.float64).reshape(-1, timing.samples_per_line)


def burst_angles(lines, timing):
    """Each line re-phased from its own burst: the U axis at the line's first sample."""
    return subcarrier_phase(lines, timing.burst_start) - np.pi * (timing.burst_start % SAMPLES_PER_CYCLE) / 2


def decode(frame, width, height, dac_bits=8, dac_frequency_hz=14318000.0):
    """The height x width x 3 picture a TV shows for this frame, every line
    re-phased from its own colour burst."""
    timing = Timing(float(dac_frequency_hz), int(dac_bits))
    lines = frame_lines(frame, timing)
    active = slice(FIRST_ACTIVE_LINE, FIRST_ACTIVE_LINE + height)
    return picture_from(lines, timing, width, height, burst_angles(lines[active], timing))
