"""A DAC's frame as a scope or a capture card records it, stage by stage
from each stage's physics: the DAC holds each code for one period of its
(jittery) clock, a one-pole RC reconstruction filter smooths the steps
(perhaps followed by sharper Butterworth low-passes: a better reconstruction
filter, or the sampler's anti-alias filter), the source's back-termination
and the input's load divide the voltage, the input adds gain and offset
errors and white noise, and the sampler reads it at its own rate, perhaps
quantised to a few bits.

The filters are one all-pole filter, H(s) = prod(-p) / prod(s - p), split
into one-pole parts r / (s - p): between two clock edges the DAC holds its
code, so each part's state follows exactly from the last edge's."""

import dataclasses
import io
import struct
import wave

import numpy as np

LOAD_OHMS = 75.0
SCOPE_INPUT_OHMS = 1e6


@dataclasses.dataclass
class Chain:
    dac_rate_hz: float
    sample_rate_hz: float = 100e6
    filter_hz: float | None = 12e6   # the RC reconstruction filter's corner; None: no RC
    lowpasses: tuple = ()            # further Butterworth low-passes before the sampler: (corner Hz, order)
    source_ohms: float = 75.0        # the DAC's back-termination
    terminated: bool = True          # 75 ohm at the input, else the scope's 1 Mohm alone
    gain: float = 1.0
    offset_v: float = 0.0
    noise_v: float = 0.0             # rms, white over the sampler's band
    clock_jitter_s: float = 0.0      # rms, of each DAC clock edge
    ac_coupling_hz: float | None = None  # the input's coupling capacitor against its load: a high-pass
    start_s: float = 3.1e-6          # where in the buffer the capture starts
    bits: int | None = None          # quantised over full_scale_v, else kept as volts
    full_scale_v: tuple = (-1.0, 1.0)
    seed: int = 5

    @property
    def poles(self):
        """The filters' poles, rad/s."""
        poles = [] if self.filter_hz is None else [-2 * np.pi * self.filter_hz]
        for corner_hz, order in self.lowpasses:
            k = np.arange(1, order + 1)
            poles += list(2 * np.pi * corner_hz * np.exp(1j * np.pi * (2 * k + order - 1) / (2 * order)))
        return np.array(poles, complex)

    @property
    def divider(self):
        """Input volts over the volts the frame's codes stand for (into 75 ohm)."""
        open_circuit = (self.source_ohms + LOAD_OHMS) / LOAD_OHMS
        load = LOAD_OHMS * SCOPE_INPUT_OHMS / (LOAD_OHMS + SCOPE_INPUT_OHMS) if self.terminated \
            else SCOPE_INPUT_OHMS
        return open_circuit * load / (load + self.source_ohms)

    def parts(self):
        """Poles and residues of the filters' one-pole parts."""
        p = self.poles
        residues = np.array([np.prod(-p) / np.prod(p[i] - np.delete(p, i)) for i in range(len(p))])
        return p, residues

    def filter_gain(self, frequency_hz):
        s = 2j * np.pi * np.asarray(frequency_hz, np.float64)[..., None]
        return np.abs(np.prod(-self.poles) / np.prod(s - self.poles, axis=-1))

    def hold_gain(self, frequency_hz):
        """What the hold and the filters leave of a sine at `frequency_hz`."""
        return np.sinc(frequency_hz / self.dac_rate_hz) * self.filter_gain(frequency_hz)

    def rise_s(self):
        """10-90 % rise of the filters' step response (an RC's is 2.197 tau)."""
        p, r = self.parts()
        if not len(p):
            return 0.0
        t = np.linspace(0.0, 20 / np.min(np.abs(p.real)), 200_001)
        step = np.real(np.sum(r[:, None] * (np.exp(p[:, None] * t) - 1) / p[:, None], axis=0))
        return float(t[np.argmax(step >= 0.9)] - t[np.argmax(step >= 0.1)])

    def record(self, volts, duration_s):
        """`duration_s` of the looping buffer `volts` (volts into 75 ohm, one a
        DAC period), as the sampler reads it."""
        rng = np.random.default_rng(self.seed)
        period = 1 / self.dac_rate_hz
        p, r = self.parts()
        # Lead-in for the filters' memory of the steps before the capture to fade.
        lead = 16 if not len(p) else max(16, int(np.ceil(36 / np.min(-p.real) / period)))
        first = int(np.floor(self.start_s / period)) - lead
        count = int(np.ceil(duration_s / period)) + lead + 16
        k = np.arange(first, first + count)
        steps = volts[k % len(volts)]
        edges = k * period + rng.normal(0.0, self.clock_jitter_s, count)
        t = self.start_s + np.arange(int(duration_s * self.sample_rate_hz)) / self.sample_rate_hz
        held = np.searchsorted(edges, t, side="right") - 1
        since = t - edges[held]
        y = np.zeros(len(t)) if len(p) else steps[held]
        # A conjugate pair's parts add to twice one's real part.
        for pole, residue in zip(p, r):
            if pole.imag < 0:
                continue
            weight = 2.0 if pole.imag > 0 else 1.0
            a = np.exp(pole * np.diff(edges))
            state = recurrence(a, steps[:-1] * (a - 1) / pole, -steps[0] / pole)
            fade = np.exp(pole * since)
            y += weight * np.real(residue * (fade * state[held] + steps[held] * (fade - 1) / pole))
        y = y * self.divider * self.gain
        if self.ac_coupling_hz:
            y = y - self.coupled_away(y)
        y = y + self.offset_v + rng.normal(0.0, self.noise_v, len(t))
        if self.bits is None:
            return y
        low, high = self.full_scale_v
        top = (1 << self.bits) - 1
        return np.clip(np.round((y - low) / (high - low) * top), 0, top)

    def coupled_away(self, y):
        """What the coupling capacitor holds back: the signal through a
        one-pole low-pass at the coupling's corner, which moves so slowly
        that its recursion over 1 us means is exact to a part in 10^5."""
        block = max(1, int(self.sample_rate_hz * 1e-6))
        means = y[: len(y) // block * block].reshape(-1, block).mean(axis=1)
        a = np.exp(-2 * np.pi * self.ac_coupling_hz * block / self.sample_rate_hz)
        held = np.empty(len(means))
        # Charged to the signal's mean, as after a long time on.
        state = float(y.mean())
        for k, value in enumerate(means):
            state = a * state + (1 - a) * value
            held[k] = state
        return np.interp(np.arange(len(y)), (np.arange(len(means)) + 0.5) * block, held)

    def volts_of(self, codes):
        """Quantised codes back as volts."""
        low, high = self.full_scale_v
        return low + codes * (high - low) / ((1 << self.bits) - 1)


def recurrence(a, c, start):
    """x[0] = start, x[k+1] = a[k] x[k] + c[k], all at once: each pass
    composes runs of steps twice as long, until what a run's first state
    carries into its last has faded below a part in 10^17."""
    gain = np.concatenate([[1.0], a]).astype(complex)
    offset = np.concatenate([[start], c]).astype(complex)
    span = 1
    while span < len(gain) and np.max(np.abs(gain[span:])) > 1e-17:
        offset[span:] += gain[span:] * offset[:-span]
        gain[span:] *= gain[:-span]
        span *= 2
    return offset


# --- the files instruments write -------------------------------------------

# The header lines of real instruments' CSV files are kept in tests/data/
# (see its README); the rows after them are the simulated capture, in each
# instrument's row layout.
ROW_LAYOUTS = {
    "lecroy_spreadsheet.csv": lambda n, t, v: f"{t:.9e},{v:.5e}",
    "hioki_8807_text.csv": lambda n, t, v: f"{t:+.9E}, {v:+.4E}",
    "hantek_dso2000.csv": lambda n, t, v: f"{n},{t:.9g},{v:.4f},0.0,{round(v * 25)},0",
    None: lambda n, t, v: f"{t:.9e},{v:.5e},",   # Tektronix spreadsheet: no header
}


def csv_text(header_file, times, volts):
    header = header_file.read_bytes().decode("ascii") if header_file is not None else ""
    row = ROW_LAYOUTS[None if header_file is None else header_file.name]
    text = header + "\r\n".join(row(n, t, v) for n, (t, v) in enumerate(zip(times, volts)))
    return text[:-1] if header_file is None else text + "\r\n"


def two_channel_csv_text(times, luma, chroma):
    """Time and two voltage columns, as a scope writes its two channels."""
    return "\n".join(f"{t:.9e},{y:.5e},{c:.5e}" for t, y, c in zip(times, luma, chroma)) + "\n"


def wav_bytes(samples, rate_hz, floating):
    """A WAV of one channel, or of the columns of `samples`: 16-bit PCM
    through the standard library, or 32-bit float (format 3) written chunk
    by chunk."""
    samples = np.asarray(samples)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    if not floating:
        out = io.BytesIO()
        with wave.open(out, "wb") as writer:
            writer.setnchannels(channels)
            writer.setsampwidth(2)
            writer.setframerate(int(round(rate_hz)))
            writer.writeframes(np.asarray(samples, "<i2").tobytes())
        return out.getvalue()
    data = np.asarray(samples, "<f4").tobytes()
    rate = int(round(rate_hz))
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body
