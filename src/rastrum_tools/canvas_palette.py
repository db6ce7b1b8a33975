"""Pictures into the canvas's framebuffer: a palette of at most 256 colours,
and a picture mapped onto it with ordered or error-diffusion dithering."""

import numpy as np

from .errors import UsageError

MOST_COLOURS = 256
DITHERS = ("ordered", "diffusion", "none")
# Floyd and Steinberg's shares of a pixel's error for its right, lower-left,
# lower and lower-right neighbours.
DIFFUSION = ((0, 1, 7 / 16), (1, -1, 3 / 16), (1, 0, 5 / 16), (1, 1, 1 / 16))


def rgb332():
    """256 colours: 3 bits of red, 3 of green, 2 of blue, index rrrgggbb."""
    index = np.arange(256)
    levels = [(index >> 5) & 7, (index >> 2) & 7, index & 3]
    most = (7, 7, 3)
    return np.stack([(level * 255 + m // 2) // m for level, m in zip(levels, most)], axis=1).astype(np.uint8)


def from_picture(picture):
    """The distinct colours of a picture, in the order they first appear
    (row by row); refused beyond 256."""
    flat = picture.reshape(-1, 3)
    colours, first = np.unique(flat, axis=0, return_index=True)
    if len(colours) > MOST_COLOURS:
        raise UsageError(f"the palette picture has {len(colours)} colours: a canvas palette holds at most "
                         f"{MOST_COLOURS}")
    return colours[np.argsort(first)]


def nearest(rgb, palette):
    """Index of the palette colour nearest each of `rgb` (..., 3), in RGB."""
    flat = rgb.reshape(-1, 3).astype(np.float32)
    colours = palette.astype(np.float32)
    indices = np.empty(len(flat), np.uint8)
    for start in range(0, len(flat), 4096):
        chunk = flat[start:start + 4096]
        distance = ((chunk[:, None, :] - colours[None]) ** 2).sum(axis=2)
        indices[start:start + 4096] = distance.argmin(axis=1)
    return indices.reshape(rgb.shape[:-1])


def balanced_thresholds():
    """The ordered-dither threshold map, 8 x 8, 0 to 1: each of its 64
    thresholds once, every row holding each of the eight coarse steps and
    each of the eight fine ones, so that all rows average alike (columns
    within 1/64).  A Bayer map's rows average a third of a level apart from
    one row to the next, which a set's narrow chroma turns into coloured
    bands across an NTSC picture.  Neighbours differ by 11 across and 26
    down: no clumps."""
    y, x = np.mgrid[:8, :8]
    matrix = 8 * ((x + 3 * y) % 8) + (3 * x + 2 * y) % 8
    return (matrix + 0.5) / matrix.size


def spacing(palette):
    """Per channel, the step between the palette's levels of it: the swing an
    ordered dither must cover to reach the next level."""
    return np.array([255 / max(len(np.unique(palette[:, c])) - 1, 1) for c in range(3)])


def framebuffer(picture, palette, dither):
    """Palette indices of `picture` (rows x columns x 3 bytes)."""
    if dither == "none":
        return nearest(picture, palette)
    if dither == "ordered":
        rows, columns = picture.shape[:2]
        threshold = np.tile(balanced_thresholds(), (rows // 8 + 1, columns // 8 + 1))[:rows, :columns] - 0.5
        shifted = picture + threshold[..., None] * spacing(palette)
        return nearest(np.clip(shifted, 0, 255), palette)
    work = picture.astype(np.float64)
    indices = np.empty(picture.shape[:2], np.uint8)
    colours = palette.astype(np.float64)
    rows, columns = indices.shape
    for y in range(rows):
        for x in range(columns):
            wanted = np.clip(work[y, x], 0, 255)
            index = int(((colours - wanted) ** 2).sum(axis=1).argmin())
            indices[y, x] = index
            error = wanted - colours[index]
            for dy, dx, share in DIFFUSION:
                if y + dy < rows and 0 <= x + dx < columns:
                    work[y + dy, x + dx] += error * share
    return indices
