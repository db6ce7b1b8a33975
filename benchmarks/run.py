"""Benchmarks: each operation against a baseline measured in the same process
and the same run.  Prints medians and ratios; asserts nothing."""

import contextlib
import gc
import io
import os
import pathlib
import statistics
import sys
import tempfile
import time

import numpy as np

import rastrum
import numpy_peer

REPEATS = 25


def calls_for(fn, seconds=0.01):
    start = time.perf_counter()
    fn()
    return max(1, int(seconds / max(time.perf_counter() - start, 1e-7)))


def sample(fn, inner):
    start = time.perf_counter()
    for _ in range(inner):
        fn()
    return (time.perf_counter() - start) / inner


def compare(fn, baselines, repeats=REPEATS):
    """Median seconds of one call of `fn` and of each baseline, the runs
    interleaved so that the machine's load weighs on all of them alike; the
    ratios are medians of the ratios of neighbouring runs."""
    inner = [calls_for(f) for f in (fn, *baselines)]
    times = [[] for _ in inner]
    for _ in range(repeats):
        for k, f in enumerate((fn, *baselines)):
            times[k].append(sample(f, inner[k]))
    ratios = [statistics.median(a / b for a, b in zip(times[0], t)) for t in times[1:]]
    return statistics.median(times[0]), [statistics.median(t) for t in times[1:]], ratios


class Quiet:
    """Silences the process's standard output (save_as_c_header prints to it)."""

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)

    def __exit__(self, *exc):
        os.dup2(self.saved, 1)
        os.close(self.saved)


def python_header(codes):
    """The header text formed in Python with str.join."""
    count = len(codes)
    values = list(map(str, codes.tolist()))
    rows = [",".join(values[i:i + 8]) for i in range(0, count, 8)]
    body = ",\n    ".join(rows)
    tail = "\n\n};\n" if count % 8 == 0 else "\n};\n"
    return ("// Auto-generated NTSC frame data\n#include <stdint.h>\n\nstatic uint16_t frame_data["
            f"{count}] = {{\n    {body}{tail}const unsigned int frame_data_len = {count};\n")


def ratio_text(ratio, label, baseline):
    """The time over the baseline; for a slower peer, also how many times faster."""
    text = f"{ratio:.2f} x {label} ({baseline * 1e6:.0f} us)"
    if ratio < 0.5:
        text += f" = {1 / ratio:.0f} x faster"
    return text


def time_case(height, width, dac_bits, rate, folder):
    rng = np.random.default_rng(0)
    picture = rng.integers(0, 256, (height, width, 3), dtype=np.uint8)
    enc = rastrum.Encoder(picture, dac_bits, rate)
    enc.encode()
    frame = enc.get_framebuffer()
    count = len(frame)
    header = folder / "frame.h"
    ready = folder / "ready.h"
    with Quiet():
        enc.save_as_c_header(str(header))
    text = header.read_bytes()

    def write_ready():
        with open(ready, "wb") as f:
            f.write(text)

    def write_python():
        with open(ready, "w") as f:
            f.write(python_header(frame))

    rows = []
    with Quiet():
        rows.append(("encode", ["fill floor", "NumPy peer"], compare(
            enc.encode, [lambda: np.full(count, 40, np.uint16),
                         lambda: numpy_peer.encode(picture, dac_bits, rate)])))
        rows.append(("get_framebuffer", ["ndarray.copy"], compare(enc.get_framebuffer, [frame.copy])))
        rows.append(("save_as_c_header", ["ready text", "Python str.join"], compare(
            lambda: enc.save_as_c_header(str(header)), [write_ready, write_python], repeats=7)))
    return rows


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def memory(folder):
    picture = np.random.default_rng(1).integers(0, 256, (4000, 368, 3), dtype=np.uint8)
    gc.collect()
    before = resident_bytes()
    enc = rastrum.Encoder(picture)
    enc.encode()
    added = resident_bytes() - before
    ideal = picture.nbytes + 2 * enc.get_samples_per_line() * enc.get_ntsc_total_lines()
    print(f"memory, 368 x 4000 picture ({enc.get_ntsc_total_lines()} lines):")
    print(f"  Encoder after encode adds {added / 2**20:.2f} MiB; ideal {ideal / 2**20:.2f} MiB "
          f"(picture + 2 bytes a sample): {added / ideal:.3f} x ideal")
    if reset_peak():
        base = resident_bytes()
        with Quiet():
            enc.save_as_c_header(str(folder / "big.h"))
        extra = peak_bytes() - base
        size = (folder / "big.h").stat().st_size
        print(f"  save_as_c_header peak adds {extra / 2**10:.0f} KiB while writing {size / 2**20:.1f} MiB of text")
    else:
        print("  save_as_c_header peak: /proc/self/clear_refs not writable here")


def photo_like(height, width):
    """Smooth shading with noise: no two picture lines alike."""
    rng = np.random.default_rng(2)
    rows, columns = np.mgrid[0:height, 0:width]
    shade = np.stack([rows * 255 // height, columns * 255 // width, (rows + columns) % 256], axis=-1)
    return np.clip(shade + rng.integers(-12, 13, shade.shape), 0, 255).astype(np.uint8)


def line_tables(folder):
    """The player core expanding every line of a line table against one memcpy
    of the whole frame in the same layout, timed in one C process."""
    import shutil
    import subprocess
    from rastrum_tools import _frames, pictures, targets
    from rastrum_tools.timing import PICTURE_ROWS, Timing

    compiler = shutil.which("cc") or shutil.which("gcc")
    timing = Timing()
    width, height = timing.widest_picture, PICTURE_ROWS
    print(f"\nline tables, {timing.samples_per_line} samples x 262 lines, 8 bits:")
    for label, picture in (("test card", pictures.test_card(width, height)), ("photo", photo_like(height, width))):
        frame = _frames.synthesize(picture, 8, timing.rate_hz, "continuous")
        for target in ("esp32", "rp2040"):
            table, note = targets.target_file(frame, timing.samples_per_line, 262, 8, timing.rate_hz, target,
                                              line_table=True)
            print(f"  {label:9s} {note}")
            if compiler is None:
                continue
            full, _ = targets.target_file(frame, timing.samples_per_line, 262, 8, timing.rate_hz, target,
                                          symbol="full")
            (folder / "table.h").write_bytes(table)
            (folder / "full.h").write_bytes(full)
            program = folder / "player_bench"
            root = pathlib.Path(__file__).resolve().parent.parent
            subprocess.run([compiler, "-O2", "-std=c99", f"-I{root / 'src' / 'player'}", f"-I{folder}",
                            str(root / "benchmarks" / "player_bench.c"), str(root / "src" / "player" / "rastrum_player.c"),
                            "-o", str(program)], check=True)
            played, copied, ratio = subprocess.run([str(program)], capture_output=True, text=True,
                                                   check=True).stdout.split()
            print(f"  {'':9s} every line played {played} us, memcpy of the frame {copied} us: {ratio} x memcpy")
    if compiler is None:
        print("  (no C compiler: player timing left out)")


def header_writers_section():
    """Every kind of C header text for one frame's codes, each against copying
    the finished text (what any writer must at least do) and against the
    module's writer, in this run."""
    from rastrum_tools import _frames, standards

    print("\nC header text of a photo-like NTSC-M frame at 4 x its subcarrier, formed in memory")
    rate = 4 * standards.get("ntsc-m").subcarrier_hz
    for dac_bits in (8, 12):
        request = ("ntsc-m", "progressive", 0, 0, rate.numerator, rate.denominator, dac_bits, False, "sequence",
                   "composite")
        plan = _frames.standard_plan(*request)
        picture = photo_like(plan.rows, plan.rows * 4 // 3)
        codes = _frames.standard_frames(picture, *request)
        words = codes.astype(np.uint32)
        module_codes = codes.astype(np.uint16)
        module = lambda: _frames.header_text(module_codes)
        writers = {
            "module header": module,
            "compact header": lambda: _frames.compact_header_text(words, "frame", plan.samples_per_line,
                                                                  plan.lines, dac_bits, round(rate), 1000, 1),
            "board header": lambda: _frames.board_frame_header_text("frame", "bench", [], "uint32_t", words),
        }
        for label, write in writers.items():
            text = write()
            t, (copy, _), (over_copy, over_module) = compare(write, [lambda: bytearray(text), module], repeats=9)
            print(f"  {dac_bits:2d} bits {label:15s} {len(codes)} codes, {len(text) / 2**20:4.2f} MiB: "
                  f"{t * 1e3:5.2f} ms = {over_copy:5.1f} x copying the text ({copy * 1e3:.2f} ms), "
                  f"{over_module:4.2f} x the module's writer")


def standards_section():
    """The generator for every standard against real time: the signal's
    duration over the time it takes to make, in this run."""
    from rastrum_tools import _frames, standards

    print("\ngenerator for every standard, 8 bits at 4 x its subcarrier (real time = the loop's duration)")
    rng = np.random.default_rng(2)
    for name in standards.NAMES:
        standard = standards.get(name)
        rate = 4 * standard.subcarrier_hz
        for scan in ("interlaced", "progressive"):
            rows = standard.picture_rows(scan)
            picture = rng.integers(0, 256, (rows, rows * 4 // 3, 3), dtype=np.uint8)
            request = (name, scan, 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", "composite")
            plan = _frames.standard_plan(*request)
            samples = plan.samples
            seconds = samples / float(rate)
            t, (fill, narrow, _), (over_fill, _, over_one) = compare(
                lambda: _frames.standard_frames(picture, *request),
                [lambda: np.full(samples, 40, np.uint16),
                 lambda: _frames.standard_frames(picture, *request, vector_path="baseline"),
                 lambda: _frames.standard_frames(picture, *request, threads=1)], repeats=7)
            print(f"  {standard.title:9s} {scan:11s} {plan.frames} frame(s), {samples * 2:8d} bytes a loop: "
                  f"{t * 1e3:6.2f} ms for {seconds * 1e3:6.1f} ms of signal = {seconds / t:5.1f} x real time "
                  f"({over_fill:.0f} x filling the buffer, {1 / over_one:.1f} x faster than one thread); "
                  f"without AVX2 {seconds / narrow:5.1f} x real time")

def canvas_section():
    """The live canvas's renderer on the host, every line of its loop at the
    RP2040's rate, against real time and against copying the loop's bytes."""
    from rastrum_tools import canvas, standards

    print("\ncanvas renderer (rastrum_render_line), 256 x 240 of 256 colours at the RP2040's rate")
    rng = np.random.default_rng(3)
    framebuffer = rng.integers(0, 256, (240, 256), dtype=np.uint8)
    for name in standards.NAMES:
        c = canvas.build(name, "rp2040")
        lines = c.geometry["lines"]
        frame_seconds = c.plan.lines * c.geometry["samples_per_line"] / float(c.rate_hz)
        loop_bytes = np.zeros(lines * c.line_bytes, np.uint8)
        t, (copy,), (over_copy,) = compare(lambda: c.render(framebuffer), [loop_bytes.copy], repeats=7)
        per_frame = t * c.plan.lines / lines
        cost = c.render_cost()
        print(f"  {c.standard.title:9s} {per_frame * 1e3:6.3f} ms a frame for {frame_seconds * 1e3:5.2f} ms of "
              f"signal = {frame_seconds / per_frame:6.1f} x real time ({over_copy:.1f} x copying the loop); "
              f"a picture line {cost['lookups']} look-ups, {cost['bytes']} bytes, budget "
              f"{cost['budget_cycles']} of {cost['cycles']} cycles; tables {c.table_bytes} bytes")
    emulated_canvas_lines()


def emulated_canvas_lines():
    """The renderer's cycles a line on the emulated RP2040 (counted, not timed)."""
    from rastrum_tools import canvas, standards
    from rastrum_tools.emulate import canvas_cycles

    print("\ncanvas renderer on the emulated RP2040, the most cycles a line took")
    with tempfile.TemporaryDirectory(dir=pathlib.Path.cwd() / "build") as tmp:
        for name in standards.NAMES:
            c = canvas.build(name, "rp2040")
            header = pathlib.Path(tmp) / f"{name}.h"
            header.write_bytes(canvas.header_text(c, "canvas"))
            most = int(canvas_cycles.time_lines(header, c.geometry).line_cycles.max())
            cost = c.render_cost()
            print(f"  {c.standard.title:9s} {most} of {cost['cycles']} cycles a line = {most / cost['cycles']:.1%} "
                  f"(budget {cost['budget_cycles']})")


def emulated_rp2040(folder):
    """The RP2040 emulator (rastrum emulate): the chip's time against the run's."""
    from rastrum_tools import cli
    from rastrum_tools.emulate import rp2040

    print("\nrastrum emulate rp2040, test card, --loop frame, 2 passes (real time = the chip's own)")
    for standard, scan, table in (("ntsc-m", "progressive", False), ("ntsc-m", "progressive", True),
                                  ("pal", "progressive", False), ("pal", "progressive", True),
                                  ("ntsc-m", "interlaced", True)):
        path = folder / f"{standard}-{scan}-{table}.h"
        with contextlib.redirect_stdout(io.StringIO()):
            cli.main(["encode", "--standard", standard, "--scan", scan, "--loop", "frame", "--target", "rp2040",
                      *(["--line-table"] if table else []), "-o", str(path)])
        start = time.perf_counter()
        report = rp2040.emulate(rp2040.read_header(path), 2).report
        total = time.perf_counter() - start
        print(f"  {standard:6s} {scan:11s} {'line table' if table else 'whole frame':11s} "
              f"{report['samples']:8d} samples at {report['rate_hz'] / 1e6:.4f} MHz, "
              f"{report['underruns']} underruns, in {report['wall_seconds']:.2f} s: "
              f"{report['samples'] / report['wall_seconds'] / 1e6:5.2f} M samples/s emulated = "
              f"{report['emulated_seconds'] / report['wall_seconds']:5.3f} x real time "
              f"({total:.1f} s with the build)")


def captures_section():
    """A scope's 10-million-sample capture measured as `rastrum check` does
    (the line grid, the frame's measurements, the hold's images the capture
    shows), against one FFT of as many samples and against the grid and the
    measurements alone, in this run."""
    from rastrum_tools import _frames, measurement, pictures, standards
    from rastrum_tools.capture import folding, grid

    standard = standards.get("ntsc-m")
    rate = 4 * standard.subcarrier_hz
    rows = standard.progressive_rows
    request = ("ntsc-m", "progressive", 0, 0, rate.numerator, rate.denominator, 8, False, "sequence", "composite")
    card = pictures.test_card(rows * 4 // 3, rows)
    codes = _frames.standard_frames(pictures.pad(card, card.shape[1], rows), *request)
    volts = codes / _frames.standard_plan(*request).codes_per_volt
    scope_rate, count = 250e6, 10_000_000
    # The DAC's steps held, read at the scope's rate, with 5 mV of noise.
    held = np.floor(np.arange(count) * (float(rate) / scope_rate)).astype(np.int64) % len(volts)
    capture = volts[held] + np.random.default_rng(3).normal(0.0, 0.005, count)

    def grid_and_measurements():
        g = grid.on_grid(capture, scope_rate)
        return measurement.measure(g.samples, g.rate_hz, min_lines=1)

    def measured():
        m = grid_and_measurements()
        return m, folding.measured_images(capture, scope_rate, float(rate), m.subcarrier.frequency_hz)

    t, (fft, alone), (ratio, grown) = compare(measured, [lambda: np.fft.rfft(capture), grid_and_measurements],
                                              repeats=3)
    print(f"\ncapture: {count} samples at {scope_rate / 1e6:.0f} MS/s ({count / scope_rate * 1e3:.0f} ms of "
          f"NTSC-M) measured in {t:.2f} s = {ratio:.1f} x one FFT of them ({fft:.2f} s); the hold's images "
          f"read from its spectrum add {100 * (grown - 1):+.1f} % to the grid and the measurements ({alone:.2f} s)")


def command_section(folder):
    """`rastrum encode` as a user runs it, each run a fresh interpreter, against
    a program that only imports NumPy and decodes the same JPEG with Pillow."""
    import subprocess

    from PIL import Image

    photo = folder / "photo.jpg"
    Image.fromarray(photo_like(480, 640)).save(photo, quality=90)
    run = lambda *argv: subprocess.run([sys.executable, *argv], check=True, stdout=subprocess.DEVNULL)
    decode = lambda: run("-c", "import numpy; from PIL import Image; "
                               f"numpy.asarray(Image.open({str(photo)!r}).convert('RGB'))")
    print("\nrastrum encode, a 640 x 480 JPEG, each run a fresh interpreter")
    for label, argv in (("photo.jpg -o x.h", []),
                        ("--module", ["--module"]),
                        ("--standard pal --scan interlaced", ["--standard", "pal", "--scan", "interlaced"]),
                        ("... --format bin", ["--standard", "pal", "--scan", "interlaced", "--format", "bin"])):
        encode = lambda: run("-m", "rastrum_tools", "encode", str(photo), "-o", str(folder / "x.h"), *argv)
        t, (baseline,), (ratio,) = compare(encode, [decode], repeats=9)
        print(f"  {label:34s} {t * 1e3:6.1f} ms   {ratio:.2f} x importing NumPy and decoding the JPEG "
              f"with Pillow ({baseline * 1e3:.1f} ms)")


def main():
    print(f"rastrum benchmarks: {os.cpu_count()} cores, NumPy {np.__version__}, "
          f"median of repeated runs, ratios measured in this run")
    with tempfile.TemporaryDirectory(dir=pathlib.Path.cwd() / "build") as tmp:
        folder = pathlib.Path(tmp)
        # First, while the heap holds no freed memory that would hide what the Encoder adds.
        memory(folder)
        line_tables(folder)
        for height, width in ((240, 320), (480, 368)):
            for dac_bits, rate in ((8, 14318000.0), (12, 27000000.0)):
                print(f"\n{width} x {height}, dac_bits {dac_bits}, {rate:.0f} Hz")
                for name, labels, (t, baselines, ratios) in time_case(height, width, dac_bits, rate, folder):
                    text = ", ".join(map(ratio_text, ratios, labels, baselines))
                    print(f"  {name:17s} {t * 1e6:9.1f} us   {text}")
    header_writers_section()
    standards_section()
    canvas_section()
    with tempfile.TemporaryDirectory(dir=pathlib.Path.cwd() / "build") as tmp:
        command_section(pathlib.Path(tmp))
    with tempfile.TemporaryDirectory(dir=pathlib.Path.cwd() / "build") as tmp:
        emulated_rp2040(pathlib.Path(tmp))
    captures_section()


if __name__ == "__main__":
    main()
