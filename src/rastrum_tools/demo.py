"""`rastrum demo`: the test card into out/, with previews and a waveform."""

import os

from . import encode


def add_parser(commands):
    return commands.add_parser("demo", help="encode the test card into out/ with a preview and a waveform")


def run(args=None, out="out"):
    os.makedirs(out, exist_ok=True)
    from .cli import build_parser
    parser = build_parser()
    status = 0
    for extra in (["-o", f"{out}/frame.h", "--preview", f"{out}/preview.png",
                   "--waveform", f"{out}/waveform.png"],
                  ["-o", f"{out}/frame_compact.h", "--format", "compact"],
                  ["--preview", f"{out}/preview_pll.png", "--receiver", "pll"],
                  ["--subcarrier", "continuous", "--preview", f"{out}/preview_pll_continuous.png",
                   "--receiver", "pll"]):
        status = status or encode.run(parser.parse_args(["encode", *extra]))
    return status


