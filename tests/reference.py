"""A slow, independent model of the frame, written from the encoding rules
(timing, levels, line map, segment rules and pixel arithmetic), used to check
the extension's frames.  Plain Python floats are IEEE 754 doubles; math.fma
gives the single-rounding fused multiply-add."""

import math

import numpy as np

LINE, HSYNC, EQUALIZING, SERRATION, BREEZEWAY, BACK_PORCH = (
    63.556e-6, 4.47e-6, 2.235e-6, 4.47e-6, 0.838e-6, 2.794e-6)


def count(f, seconds):
    v = math.fma(f, seconds, 0.5)
    return int(v) if v >= 1 else 0


def geometry(height, dac_bits=8, f=14318000.0):
    scale = int(float(2 ** dac_bits) / 171.0)
    return {
        "samples_per_line": count(f, LINE),
        "hsync": count(f, HSYNC),
        "equalizing": count(f, EQUALIZING),
        "serration": count(f, SERRATION),
        "breezeway": count(f, BREEZEWAY),
        "back_porch": count(f, BACK_PORCH),
        "total_lines": height + 22,
        "dac_scale": scale,
        "blank": int(40.0 * scale),
        "black": int(47.5 * scale),
        "burst_low": int(20.0 * scale),
        "burst_high": int(60.0 * scale),
    }


def ire(byte):
    return int(float(byte) / 255.0 * 100.0)


def pixel_codes(rgb, odd, blank=40, scale=1):
    """The two codes of one pixel at an even (odd=False) or odd position."""
    r, g, b = (float(ire(c)) for c in rgb)
    y = math.fma(r, 0.299, math.fma(g, 0.587, b * 0.114))
    u = (b - y) * 0.4921
    v = (r - y) * 0.8773
    s1, s2 = (y - v, y - u) if odd else (y + v, y + u)
    t1 = int(math.fma(s1, 0.925, 7.5))
    t2 = int(math.fma(s2, 0.925, 7.5))
    return blank + scale * t1, blank + scale * t2


class _Line:
    def __init__(self, n):
        self.codes = [None] * n
        self.pos = 0

    def length(self, n, level):
        values = [level(k) for k in range(n)] if callable(level) else [level] * n
        self.codes[self.pos:self.pos + n] = values
        self.pos += n

    def up_to(self, p, level):
        if self.pos < p:
            self.length(p - self.pos, level)


def frame(image, dac_bits=8, f=14318000.0):
    """The whole frame as a flat uint16 array, line 0 first."""
    image = np.asarray(image, dtype=np.uint8)
    height, width = image.shape[:2]
    g = geometry(height, dac_bits, f)
    n = g["samples_per_line"]
    mid = n // 2
    burst = [g["blank"], g["burst_low"], g["blank"], g["burst_high"]]
    lines = []
    for i in range(g["total_lines"]):
        line = _Line(n)
        if i in (0, 1, 2, 6, 7, 8):
            line.length(g["equalizing"], 0)
            line.up_to(mid, g["black"])
            line.length(g["equalizing"], 0)
            line.up_to(n, g["blank"])
        elif i in (3, 4, 5):
            line.up_to(mid - g["serration"], 0)
            line.length(g["serration"], g["blank"])
            line.up_to(n - g["serration"], 0)
            line.up_to(n, g["blank"])
        else:
            line.length(g["hsync"], 0)
            line.length(g["breezeway"], g["blank"])
            line.length(36, lambda k: burst[k % 4])
            if 21 <= i < 21 + height:
                line.length(g["back_porch"], g["blank"])
                row = image[i - 21]
                codes = []
                for j in range(width):
                    codes.extend(pixel_codes(row[j], j % 2 == 1, g["blank"], g["dac_scale"]))
                line.length(2 * width, lambda k: codes[k])
            line.up_to(n, g["blank"])
        assert line.pos == n and None not in line.codes, "content does not fit the line"
        lines.extend(line.codes)
    return np.array(lines, dtype=np.uint16)
