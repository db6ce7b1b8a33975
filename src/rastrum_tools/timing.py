"""The frame's timing counts and DAC levels, derived the way the encoder
derives them, for the tools that lay pictures out and read frames back."""

import dataclasses
import math

LINE_SECONDS = 63.556e-6
HSYNC_SECONDS = 4.47e-6
BREEZEWAY_SECONDS = 0.838e-6
BACK_PORCH_SECONDS = 2.794e-6
# The standard front porch between the end of the picture and the next sync.
FRONT_PORCH_SECONDS = 1.5e-6
# The visible part of a line, which a 4:3 screen shows as its width.
VISIBLE_LINE_SECONDS = 52.66e-6
VISIBLE_ROWS = 240
SCREEN_ASPECT = 4 / 3
BURST_SAMPLES = 36
FIRST_ACTIVE_LINE = 21
DEFAULT_RATE_HZ = 14318000.0


def samples(rate_hz, seconds):
    count = math.fma(rate_hz, seconds, 0.5)
    return int(count) if count >= 1 else 0


@dataclasses.dataclass(frozen=True)
class Timing:
    rate_hz: float = DEFAULT_RATE_HZ
    dac_bits: int = 8

    @property
    def samples_per_line(self):
        return samples(self.rate_hz, LINE_SECONDS)

    @property
    def hsync(self):
        return samples(self.rate_hz, HSYNC_SECONDS)

    @property
    def burst_start(self):
        return samples(self.rate_hz, HSYNC_SECONDS) + samples(self.rate_hz, BREEZEWAY_SECONDS)

    @property
    def picture_start(self):
        return self.burst_start + BURST_SAMPLES + samples(self.rate_hz, BACK_PORCH_SECONDS)

    @property
    def widest_picture(self):
        """Widest picture that leaves the standard front porch before the next sync."""
        room = self.samples_per_line - self.picture_start - samples(self.rate_hz, FRONT_PORCH_SECONDS)
        return max(room // 2, 0)

    @property
    def dac_scale(self):
        return int(2 ** self.dac_bits / 171) if self.dac_bits <= 16 else 0

    def code(self, ire):
        """DAC code of a level in IRE units (blanking is 0, sync tip -40)."""
        return int((ire + 40) * self.dac_scale)

    @property
    def pixel_aspect(self):
        """Width over height of one pixel on a 4:3 screen."""
        pixel_seconds = 2 / self.rate_hz
        return (pixel_seconds / VISIBLE_LINE_SECONDS * SCREEN_ASPECT) / (1 / VISIBLE_ROWS)
