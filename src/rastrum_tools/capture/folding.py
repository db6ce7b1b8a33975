"""How far a capture's reading of the subcarrier can be from the truth: the
bursts' own scatter about their phase line, and the DAC's hold images that
a sampler without an anti-alias filter folds next to the subcarrier.

A DAC held at f_dac leaves images of the burst at n f_dac +- fsc.  Sampled
at f_cap, an image lands at |n f_dac +- fsc - m f_cap|; within the burst's
own bandwidth of fsc, no single burst can tell it from the burst, and its
phase against the burst turns by a fixed amount a line.  When that turn is
slow, a few lines see a phase ramp, which reads as a frequency offset (a
4fsc DAC of PAL-N at 50 MS/s: 13 fsc and 15 fsc land 149 kHz either side
of fsc and beat against the burst once in about 49 lines).

Each image is counted at the level the hold alone leaves it, unless the
capture itself shows the chain's filters (a reconstruction filter after the
DAC, an anti-alias filter before the sampler) taking the images down.  The
hold repeats the DAC's whole spectrum about every multiple of its rate, so
the image band n f_dac +- fsc carries exactly what the band about fsc
carries, times what the hold and the filters leave there: where an image
lands away from fsc and below the sampler's Nyquist frequency (f_dac - fsc
and f_dac + fsc unfolded, or folded images landing far from fsc), its
band's power against the subcarrier's, each bin less the hold's own sinc,
is the filters' response there against theirs at fsc.  Whatever else lands
in that band (other folded images, noise) only adds power, so the reading
is an upper bound.  The filters are taken to fall monotonically above the
band: an image higher than a measured band is at most as strong, against
what the hold leaves, as the band shows, so its level is scaled by the least
such reading (never above 1).  Where no band lands clear, or what lands
there is no lower than the hold leaves it (no filter, or noise above the
images), the images stay at the hold's level."""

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
# An image's band, and the subcarrier's, this far either side of its centre:
# within the burst's and the bars' chroma, clear of the neighbouring images.
BAND_HZ = 0.5e6
# The capture's power spectrum: Hann-windowed spectra of this many samples,
# at most this many of them spread over the capture, averaged.
SEGMENT_SAMPLES = 1 << 16
SEGMENTS = 16


def power_spectrum(x, rate_hz):
    """Frequencies and the mean power of the capture's windowed segments."""
    length = min(len(x), SEGMENT_SAMPLES)
    count = min(SEGMENTS, len(x) // length)
    starts = np.linspace(0, len(x) - length, count).astype(np.int64)
    window = np.hanning(length)
    power = np.zeros(length // 2 + 1)
    for start in starts:
        power += np.abs(np.fft.rfft(x[start:start + length] * window)) ** 2
    return np.fft.rfftfreq(length, 1 / rate_hz), power / count


@dataclasses.dataclass
class Images:
    """The filters' response the capture shows at the images it shows: each
    (image Hz, where it lands Hz, the response against the subcarrier's, an
    upper bound)."""
    measured: list

    def bound(self, image_hz):
        """The least response shown below `image_hz` (its band's top no
        higher), never above 1; and the reading it comes from."""
        below = [m for m in self.measured if m[0] + BAND_HZ <= image_hz and m[2] < 1.0]
        if not below:
            return 1.0, None
        least = min(below, key=lambda m: m[2])
        return least[2], least


def band_power(freqs, power, landing_hz, image_hz, turn, dac_hz):
    """The band's power about `landing_hz`, each bin less the hold's gain at
    the frequency it came from (`turn` -1: folded over, running backwards)."""
    inside = np.abs(freqs - landing_hz) <= BAND_HZ
    came_from = image_hz + turn * (freqs[inside] - landing_hz)
    held = np.array([hold.gain(f, dac_hz) for f in came_from])
    return float(np.sum(power[inside] / held ** 2))


def folded(image_hz, capture_hz):
    """Where the sampler puts `image_hz`: signed, negative when folded over."""
    return image_hz - np.round(image_hz / capture_hz) * capture_hz


def hold_images(dac_hz, subcarrier_hz):
    """The hold's images of the subcarrier: frequency and side of fsc."""
    return [(order * dac_hz + side * subcarrier_hz, side)
            for order in range(1, HOLD_ORDERS + 1) for side in (1, -1)]


def measured_images(x, capture_hz, dac_hz, subcarrier_hz):
    """The filters' response at each image that lands clear of fsc and
    below the sampler's Nyquist frequency, from the capture `x`."""
    freqs, power = power_spectrum(np.asarray(x, np.float64), capture_hz)
    reference = band_power(freqs, power, subcarrier_hz, subcarrier_hz, 1, dac_hz)
    measured = []
    if not reference > 0:
        return Images(measured)
    for image, _ in hold_images(dac_hz, subcarrier_hz):
        lands = folded(image, capture_hz)
        landing = abs(lands)
        if BAND_HZ < landing < capture_hz / 2 - BAND_HZ and abs(landing - subcarrier_hz) > 2 * BAND_HZ:
            response = np.sqrt(band_power(freqs, power, landing, image, 1 if lands >= 0 else -1, dac_hz)
                               / reference)
            measured.append((image, landing, float(response)))
    return Images(measured)


@dataclasses.dataclass
class Reach:
    """How far the subcarrier's reading can be off, in hertz."""
    scatter_hz: float             # from the bursts' phases about their line
    folded_hz: float              # what folded hold images can add
    largest: tuple | None         # the image that can add most: its frequency and where it lands, Hz
    images: Images                # what the capture shows of the filters at the images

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


def folded_hz(dac_hz, capture_hz, subcarrier_hz, phases_deg, lines, line_s, window_s, images):
    """The most the folded hold images can move the reading, and the image
    that can move it most, each image's level scaled by the filters'
    response `images` bounds.  An image of relative level r adds r sin(psi_k + c)
    to burst k's phase, psi_k its turn against the burst; the reading's
    least-squares slope takes at most r |sum u_k e^(i psi_k)| / sum u_k^2 of
    it, whatever c."""
    u = centred_lines(lines)
    phases = np.radians(phases_deg)
    at_subcarrier = hold.gain(subcarrier_hz, dac_hz)
    total, largest, most = 0.0, None, 0.0
    for image, side in hold_images(dac_hz, subcarrier_hz):
        lands = folded(image, capture_hz)
        # Folded to a negative frequency, the image's phase turns the other way.
        turn = 1 if lands >= 0 else -1
        offset = abs(lands) - subcarrier_hz
        level = (abs(hold.gain(image, dac_hz) / at_subcarrier) * images.bound(image)[0]
                 * window_response(offset, window_s))
        psi = 2 * np.pi * offset * line_s * np.asarray(lines) + (turn * side - 1) * phases
        slope = level * abs(np.sum(u * np.exp(1j * psi))) / np.sum(u * u)
        moved = slope / (2 * np.pi * line_s)
        total += moved
        if moved > most:
            most, largest = moved, (image, abs(lands))
    return total, largest


def reach(m, line_s, capture, capture_hz, dac_hz):
    """How far the subcarrier read from the bursts of `m` can be off, the
    filters' response at the hold's images read from the `capture`'s samples."""
    b = m.bursts
    # The phase is read over the middle half of each burst.
    window = float(np.mean(b.end - b.start)) / 2
    subcarrier = m.subcarrier.frequency_hz
    images = measured_images(capture, capture_hz, dac_hz, subcarrier)
    moved, largest = folded_hz(dac_hz, capture_hz, subcarrier, b.phase, b.lines, line_s, window, images)
    return Reach(scatter_hz(b.phase, b.lines, line_s), moved, largest, images)
