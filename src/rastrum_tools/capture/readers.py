"""Captures read from the files oscilloscopes and capture cards write: CSV
with a time (or sample-number) column and a voltage column under whatever
header lines the instrument writes, WAV (integer or floating point), raw
8- or 16-bit samples, and .npy of floating point volts."""

import dataclasses
import io
import pathlib
import re
import struct
import wave

import numpy as np

from .. import frame_files
from ..errors import UsageError

# Raw sample formats: NumPy dtype and whether the samples are codes (no volts).
RAW_FORMATS = {"u8": "u1", "s8": "i1", "u16le": "<u2", "s16le": "<i2", "u16be": ">u2", "s16be": ">i2",
               "f32le": "<f4", "f64le": "<f8"}
CAPTURE_SUFFIXES = {".csv", ".wav"}
# Header keys that give the time between samples, as instruments name it.
INTERVAL_KEYS = re.compile(r"^(sample interval|interval|increment|xinc|horiz_interval)$", re.I)
# A time step this close to 1 over every row is a column of sample numbers.
INDEX_STEP = 1.0
WAVE_FLOAT = 3
WAVE_EXTENSIBLE = 0xFFFE
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


@dataclasses.dataclass
class Capture:
    samples: np.ndarray     # float64, in volts when `in_volts`, else the instrument's codes
    rate_hz: float          # samples a second
    in_volts: bool
    source: str             # how it was read, for the summary


def refuse(path, reason):
    raise UsageError(f"cannot read {path} as a capture: {reason}")


def is_capture(path, capture_format=None):
    """Whether `path` is read as a capture rather than as a frame of codes:
    its suffix, a raw format given, or a .npy of floating point."""
    if capture_format is not None or pathlib.Path(path).suffix.lower() in CAPTURE_SUFFIXES:
        return True
    if pathlib.Path(path).suffix.lower() == ".npy":
        try:
            return np.load(path, mmap_mode="r", allow_pickle=False).dtype.kind == "f"
        except (OSError, ValueError):
            return False
    return False


def read_capture(path, capture_format=None, rate_hz=None, signal=None):
    """The capture in `path`, as the composite signal it shows; `rate_hz` is
    needed only where the file does not carry its rate, and overrides nothing
    a file carries.  S-Video (`signal` "svideo", or a file of exactly two
    channels unless `signal` is "composite") is luma and chroma, summed."""
    suffix = pathlib.Path(path).suffix.lower()
    data = frame_files.read_bytes(path)
    svideo = signal == "svideo"
    if capture_format is not None:
        capture = read_raw(path, data, capture_format, rate_hz, svideo)
    elif suffix == ".wav":
        capture = read_wav(path, data)
    elif suffix == ".csv":
        capture = read_csv(path, data, rate_hz, svideo)
    else:
        capture = read_npy(path, data, rate_hz)
    channels = capture.samples.shape[1]
    if svideo and channels < 2:
        refuse(path, "it holds one channel, and S-Video is two: give luma and chroma as a stereo WAV, a CSV "
                     "with two voltage columns, a .npy of two columns, or raw samples interleaved")
    if len(capture.samples) < 2 or not np.isfinite(capture.samples).all():
        refuse(path, "too few samples, or samples that are not numbers")
    if svideo or (channels == 2 and signal is None):
        return dataclasses.replace(capture, samples=svideo_sum(capture.samples[:, 0], capture.samples[:, 1]),
                                   source=f"{capture.source}, S-Video: luma plus chroma less its resting level")
    more = f", first of {channels} channels" if channels > 1 else ""
    return dataclasses.replace(capture, samples=capture.samples[:, 0], source=capture.source + more)


def svideo_sum(luma, chroma):
    """Luma plus chroma less its resting level: chroma swings about it as a
    sine does about its median (no colour on the syncs and the porches)."""
    return luma + chroma - np.median(chroma)


def need_rate(path, rate_hz, what):
    if rate_hz is None:
        raise UsageError(f"{path}: {what} does not say its sample rate; give --capture-rate HZ")
    return float(rate_hz)


def read_raw(path, data, capture_format, rate_hz, svideo):
    """Raw samples; S-Video's luma and chroma interleaved, as in a frame."""
    dtype = np.dtype(RAW_FORMATS[capture_format])
    if len(data) % dtype.itemsize:
        refuse(path, f"{len(data)} bytes are not whole {capture_format} samples")
    samples = np.frombuffer(data, dtype).astype(np.float64)
    if svideo and len(samples) % 2:
        refuse(path, f"{len(samples)} samples do not pair into luma and chroma")
    floating = dtype.kind == "f"
    return Capture(samples.reshape(-1, 2 if svideo else 1), need_rate(path, rate_hz, f"raw {capture_format}"),
                   floating, f"raw {capture_format}" + (" volts" if floating else " codes"))


def read_npy(path, data, rate_hz):
    try:
        array = np.load(io.BytesIO(data), allow_pickle=False)
    except ValueError as error:
        refuse(path, f"not a readable .npy file ({error})")
    array = np.asarray(array, np.float64)
    if array.ndim == 2 and array.shape[0] <= 2 < array.shape[1]:
        array = array.T
    if array.ndim > 2 or (array.ndim == 2 and array.shape[1] > 2):
        refuse(path, f"an array of shape {array.shape} is neither one channel nor S-Video's two (luma, chroma)")
    return Capture(array.reshape(len(array), -1), need_rate(path, rate_hz, "a .npy file"), True, ".npy volts")


def read_wav(path, data):
    """PCM through the standard library; floating point (format 3, which
    `wave` refuses) from its chunks."""
    try:
        with wave.open(io.BytesIO(data)) as reader:
            width, rate, channels = reader.getsampwidth(), reader.getframerate(), reader.getnchannels()
            frames = reader.readframes(reader.getnframes())
        floating = False
    except wave.Error:
        width, rate, channels, frames = float_wav(path, data)
        floating = True
    if floating:
        dtype = {4: "<f4", 8: "<f8"}.get(width)
    else:
        dtype = {1: "u1", 2: "<i2", 4: "<i4"}.get(width)
    if dtype is None:
        refuse(path, f"{8 * width}-bit {'floating point' if floating else 'integer'} samples are not read")
    samples = np.frombuffer(frames[: len(frames) // (width * channels) * width * channels], dtype)
    kind = "floating point volts" if floating else f"{8 * width}-bit codes"
    return Capture(samples.reshape(-1, channels).astype(np.float64), float(rate), floating, f"WAV, {kind}")


def float_wav(path, data):
    """Sample width, rate, channels and sample bytes of a floating point WAV."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        refuse(path, "not a RIFF WAVE file")
    at, fmt, frames = 12, None, None
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if name == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == WAVE_EXTENSIBLE and len(body) >= 26:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif name == b"data":
            frames = body
        at += 8 + size + (size & 1)
    if fmt is None or frames is None:
        refuse(path, "no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag != WAVE_FLOAT:
        refuse(path, f"WAV format {tag} is neither PCM nor floating point")
    return bits // 8, rate, channels, frames


def cells(line):
    return [cell.strip().strip('"').strip() for cell in line.split(",")]


def read_csv(path, data, rate_hz, svideo):
    """Rows whose cells are numbers are the samples; the lines above them are
    the instrument's header, searched for a sample interval.  The time column
    is the first column that rises by a constant non-unit step (a column of
    sample numbers before it is passed over); the voltage is the column after
    (for S-Video, luma and chroma the two after: an instrument may write
    other columns after its channel, so a second is read only when asked)."""
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        refuse(path, "a CSV file should be ASCII text")
    lines = text.splitlines()
    first = next((k for k, line in enumerate(lines) if numeric_row(cells(line))), None)
    if first is None:
        refuse(path, "no rows of numbers")
    header = [cells(line) for line in lines[:first]]
    probe = [cells(line) for line in lines[first:first + 64] if line.strip()]
    columns = [k for k in range(len(probe[0])) if all(k < len(row) and NUMBER.match(row[k]) for row in probe)]
    if not columns:
        refuse(path, "no column of numbers")
    time_column = None
    for k in columns:
        steps = np.diff([float(row[k]) for row in probe])
        if len(steps) and np.all(steps > 0) and np.ptp(steps) <= 1e-3 * steps.mean():
            if not np.isclose(steps.mean(), INDEX_STEP):
                time_column = k
                break
    later = [k for k in columns if k > (time_column if time_column is not None else -1)
             and not is_index(probe, k)]
    if not later:
        refuse(path, "no voltage column")
    if svideo and len(later) < 2:
        refuse(path, "one voltage column, and S-Video is two: give luma and chroma as two voltage columns")
    volts_columns = later[:2] if svideo else later[:1]
    wanted = volts_columns if time_column is None else [time_column, *volts_columns]
    try:
        table = np.loadtxt(io.StringIO("\n".join(lines[first:])), delimiter=",", usecols=wanted,
                           ndmin=2, quotechar='"')
    except ValueError as error:
        refuse(path, f"a row that is not numbers ({error})")
    volts = table[:, -len(volts_columns):]
    if time_column is not None:
        # From the ends: a time column printed to a few digits steps unevenly.
        step = (table[-1, 0] - table[0, 0]) / (len(table) - 1)
        if not step > 0:
            refuse(path, "its time column does not rise")
        return Capture(volts, 1.0 / step, True, "CSV, time and volts")
    interval = header_interval(header)
    if interval:
        return Capture(volts, 1.0 / interval, True, "CSV, volts, sample interval from the header")
    return Capture(volts, need_rate(path, rate_hz, "this CSV file"), True, "CSV, volts")


def numeric_row(row):
    numbers = [cell for cell in row if cell]
    return bool(numbers) and all(NUMBER.match(cell) for cell in numbers) and len(numbers) >= 1


def is_index(probe, k):
    steps = np.diff([float(row[k]) for row in probe])
    return len(steps) > 0 and np.allclose(steps, INDEX_STEP)


def header_interval(header):
    """The time between samples from a header line `key, value`."""
    for row in header:
        for k, cell in enumerate(row[:-1]):
            if INTERVAL_KEYS.match(cell) and NUMBER.match(row[k + 1]):
                return float(row[k + 1])
    return None
