"""What a user would write instead of the extension: the same frame with
vectorised NumPy (close to, not necessarily bit-exact with, the encoder)."""

import numpy as np

from rastrum_tools.timing import BURST_SAMPLES, Timing


def encode(picture, dac_bits=8, rate_hz=14318000.0):
    t = Timing(rate_hz, dac_bits)
    height, width = picture.shape[:2]
    n, scale = t.samples_per_line, t.dac_scale
    blank, black = t.code(0), t.black_level
    eq, serr = t.equalizing, t.serration
    mid = n // 2
    frame = np.full((height + 22, n), blank, np.uint16)
    equalizing = frame[[0, 1, 2, 6, 7, 8]]
    equalizing[:, :eq] = 0
    equalizing[:, eq:mid] = black
    equalizing[:, mid:mid + eq] = 0
    frame[[0, 1, 2, 6, 7, 8]] = equalizing
    frame[3:6, :mid - serr] = 0
    frame[3:6, mid:n - serr] = 0
    rest = np.r_[9:height + 22]
    frame[rest, :t.hsync] = 0
    frame[rest, t.burst_start:t.burst_start + BURST_SAMPLES] = np.tile(
        np.array([blank, t.code(-20), blank, t.code(20)], np.uint16), BURST_SAMPLES // 4)
    ire = np.floor(picture.astype(np.float64) / 255.0 * 100.0)
    r, g, b = ire[..., 0], ire[..., 1], ire[..., 2]
    y = r * 0.299 + g * 0.587 + b * 0.114
    u, v = (b - y) * 0.4921, (r - y) * 0.8773
    sign = np.where(np.arange(width) % 2 == 0, 1.0, -1.0)
    codes = np.empty((height, width, 2), np.float64)
    codes[..., 0] = y + sign * v
    codes[..., 1] = y + sign * u
    codes = blank + scale * np.trunc(codes * 0.925 + 7.5).astype(np.int32)
    frame[21:21 + height, t.picture_start:t.picture_start + 2 * width] = codes.reshape(height, 2 * width)
    return frame.reshape(-1)
