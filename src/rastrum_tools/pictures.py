"""Pictures in: the built-in test card, image files, and fitting a picture
to the line with the proportions a 4:3 screen shows."""

import numpy as np

from .timing import Timing

# 75 % colour bars: white, yellow, cyan, green, magenta, red, blue.
BAR_COLOURS = np.array([
    (191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0),
    (191, 0, 191), (191, 0, 0), (0, 0, 191)], np.uint8)
WEDGE_STEPS = 8


def test_card(width, height):
    """Colour bars over the top half, then a grey step wedge, full white and
    black patches, and vertical line gratings of 4-, 2- and 1-pixel lines (the
    finest is at the subcarrier's frequency, where a TV shows colour)."""
    card = np.zeros((height, width, 3), np.uint8)
    columns = np.arange(width)
    bars_end = height // 2
    wedge_end = bars_end + height // 4
    card[:bars_end] = BAR_COLOURS[columns * len(BAR_COLOURS) // max(width, 1)]
    steps = (columns * WEDGE_STEPS // max(width, 1)) * 255 // (WEDGE_STEPS - 1)
    card[bars_end:wedge_end] = steps[:, None].astype(np.uint8)
    quarter = width // 4
    card[wedge_end:, :quarter] = 255
    card[wedge_end:, quarter:2 * quarter] = 0
    gratings_start = 2 * quarter
    part = (width - gratings_start) // 3 or 1
    line_width = np.choose(np.clip((columns - gratings_start) // part, 0, 2), [4, 2, 1])
    grating = np.where((columns // line_width) % 2 == 0, 255, 0).astype(np.uint8)
    card[wedge_end:, gratings_start:] = grating[gratings_start:, None]
    return card


def load_image(path):
    """Any picture Pillow reads, as RGB bytes (alpha and palettes flattened)."""
    from PIL import Image

    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"), dtype=np.uint8)


def default_size(timing):
    return timing.widest_picture, 240


def fit_size(source_width, source_height, box_width, box_height, timing):
    """Largest size inside the box that keeps the source's proportions as
    the screen shows them (pixels are not square)."""
    aspect = timing.pixel_aspect
    scale = min(box_width * aspect / source_width, box_height / source_height)
    width = min(box_width, max(1, round(source_width * scale / aspect)))
    height = min(box_height, max(1, round(source_height * scale)))
    return width, height


def fit(picture, box_width, box_height, timing):
    """The picture scaled into the box and letterboxed with black."""
    from PIL import Image

    source_height, source_width = picture.shape[:2]
    width, height = fit_size(source_width, source_height, box_width, box_height, timing)
    scaled = np.asarray(Image.fromarray(picture).resize((width, height), Image.Resampling.LANCZOS))
    boxed = np.zeros((box_height, box_width, 3), np.uint8)
    top, left = (box_height - height) // 2, (box_width - width) // 2
    boxed[top:top + height, left:left + width] = scaled
    return boxed


__all__ = ["test_card", "load_image", "fit", "fit_size", "default_size", "Timing"]
