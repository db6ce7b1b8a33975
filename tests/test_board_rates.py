"""Board clock settings, the rates they make, `rastrum boards`, and the rate a board target
`rastrum encode` aims at."""

from fractions import Fraction

import numpy as np
import pytest

from conftest import MODULE_RATE as RATE, run_cli
from rastrum_tools import _frames, clocks, standards, targets
from rastrum_tools.errors import UsageError
from rastrum_tools.timing import NTSC


@pytest.mark.parametrize("registers,rate_hz", [((4, 164, 6, 1), 17_734_477), ((70, 151, 4, 1), 14_318_186)])
def test_esp32_apll_rate_gives_the_known_settings_rates(registers, rate_hz):
    assert round(float(clocks.esp32_apll_rate(*registers))) == rate_hz


@pytest.mark.parametrize("ideal_hz", [Fraction(4 * 315_000_000, 88), Fraction(17_734_475), Fraction(13_500_000),
                                      Fraction(4 * 3_575_611.49), Fraction(20_000_000)])
def test_esp32_settings_are_in_range_and_nearest_at_their_divider(ideal_hz):
    (setting,) = clocks.esp32_settings(ideal_hz)
    registers = dict(setting.registers)
    sdm0, sdm1, sdm2, o_div = (registers[f"APLL_{key}"] for key in ("SDM0", "SDM1", "SDM2", "O_DIV"))
    # The rate is the one these coefficients make (the known settings pin that), the
    # audio PLL's clock four times it, and its numerator within the manual's range.
    assert setting.rate_hz == clocks.esp32_apll_rate(sdm0, sdm1, sdm2, o_div)
    assert registers["APLL_HZ"] == 4 * setting.rate_hz
    assert 0 <= sdm0 <= 255 and 0 <= sdm1 <= 255 and 0 <= sdm2 <= 63 and 0 <= o_div <= 31
    assert 350e6 <= registers["APLL_HZ"] * 2 * (o_div + 2) <= 500e6
    # One step of sdm0 either way is no nearer.
    sdm = (sdm2 << 16) | (sdm1 << 8) | sdm0
    for other in (sdm - 1, sdm + 1):
        neighbour = clocks.esp32_apll_rate(other & 255, (other >> 8) & 255, other >> 16, o_div)
        assert abs(neighbour - ideal_hz) >= abs(setting.rate_hz - ideal_hz)
    assert abs(setting.error_ppm(ideal_hz)) < 0.5


def test_esp32_dma_limits_are_the_drivers():
    """ESP-IDF 4.4's i2s_driver_install: 2..128 buffers of 8..1024 samples, at most 4092 bytes each,
    allocated DMA-capable (internal RAM)."""
    limits = targets.ESP32_I2S_DMA
    assert (limits.buffer_samples, limits.buffer_count, limits.buffer_bytes) == ((8, 1024), (2, 128), 4092)
    assert limits.memory == "internal RAM"


def check_dma_buffers(samples_per_line):
    limits = targets.ESP32_I2S_DMA
    length, count = limits.buffers(samples_per_line, 2)
    assert limits.buffer_samples[0] <= length <= limits.buffer_samples[1] and 2 * length <= limits.buffer_bytes
    assert limits.buffer_count[0] <= count <= limits.buffer_count[1] and length % 2 == 0
    # The buffers hold two lines, so that one is refilled while the other plays.
    assert count * length >= 2 * samples_per_line
    return length


def test_esp32_dma_buffers_of_every_standard_are_whole_parts_of_a_line_the_driver_takes():
    for name in standards.NAMES:
        options, _ = targets.prepare(encode_options("--target", "esp32", "--standard", name))
        length = check_dma_buffers(options.samples_per_line)
        assert options.samples_per_line % length == 0, name
        # The fewest buffers a line: one buffer fewer would be longer than the driver takes.
        pieces = options.samples_per_line // length
        assert pieces == 1 or options.samples_per_line / (pieces - 1) > targets.ESP32_I2S_DMA.buffer_samples[1], name


@pytest.mark.parametrize("samples_per_line,splits_evenly", [(8, True), (2 * 5 * 5 * 41, True), (4096, True), (2 * 5 * 103, True),
                                                            (2 * 1031, False)])
def test_esp32_dma_buffers_of_a_line_that_splits_unevenly_span_it(samples_per_line, splits_evenly):
    """2 x 1031 has no even part of 8..1024 samples: the longest buffers, which the line spans."""
    length = check_dma_buffers(samples_per_line)
    assert (samples_per_line % length == 0) == splits_evenly
    assert splits_evenly or length == targets.ESP32_I2S_DMA.buffer_samples[1]


def test_esp32_known_ntsc_setting_runs_its_pll_below_the_manuals_range():
    """14 318 186 Hz comes from a 343.6 MHz numerator; the settings keep to 350..500 MHz."""
    assert 4 * clocks.esp32_apll_rate(70, 151, 4, 1) * 2 * (1 + 2) < 350e6
    (setting,) = clocks.esp32_settings(Fraction(4 * 315_000_000, 88))
    registers = dict(setting.registers)
    assert {key: registers[key] for key in ("APLL_SDM0", "APLL_SDM1", "APLL_SDM2", "APLL_O_DIV")} == {
        "APLL_SDM0": 93, "APLL_SDM1": 116, "APLL_SDM2": 7, "APLL_O_DIV": 2}


def test_rp2040_makes_4fsc_ntsc_exactly_at_157_5_mhz():
    rated, overclocked = clocks.rp2040_settings(Fraction(4 * 315_000_000, 88))
    registers = dict(overclocked.registers)
    assert registers["SYS_CLOCK_HZ"] == 157_500_000 and registers["PIO_CLKDIV_INT"] == 11
    # 12 MHz x 105 = 1260 MHz, over 4 x 2: the one way to 157.5 MHz within the VCO's range.
    assert [registers[f"PLL_{key}"] for key in ("REFDIV", "FBDIV", "POSTDIV1", "POSTDIV2")] == [1, 105, 4, 2]
    assert overclocked.rate_hz == Fraction(4 * 315_000_000, 88)
    assert dict(rated.registers)["SYS_CLOCK_HZ"] <= 133_000_000 and rated.rate_hz != overclocked.rate_hz


@pytest.mark.parametrize("ideal_hz", [Fraction(4 * 315_000_000, 88), Fraction(17_734_475), Fraction(13_500_000)])
def test_rp2040_settings_keep_the_pll_in_range(ideal_hz):
    for setting in clocks.rp2040_settings(ideal_hz):
        r = dict(setting.registers)
        reference = Fraction(12_000_000, r["PLL_REFDIV"])
        vco = reference * r["PLL_FBDIV"]
        assert reference >= 5e6 and 16 <= r["PLL_FBDIV"] <= 320 and 750e6 <= vco <= 1600e6
        assert 1 <= r["PLL_POSTDIV2"] <= r["PLL_POSTDIV1"] <= 7
        assert r["SYS_CLOCK_HZ"] == vco / (r["PLL_POSTDIV1"] * r["PLL_POSTDIV2"])
        assert setting.rate_hz == r["SYS_CLOCK_HZ"] / r["PIO_CLKDIV_INT"] and r["PIO_CLKDIV_FRAC"] == 0
        # No clock the SDK would need a higher core voltage for; time for the refill.
        assert r["SYS_CLOCK_HZ"] <= 200_000_000 and r["PIO_CLKDIV_INT"] >= 7

def test_boards_prints_each_boards_setting_for_a_rate():
    done = run_cli("boards", "--rate", "17734475")
    assert done.returncode == 0
    assert "17,734,476.73 Hz" in done.stdout and "apll_sdm1 164" in done.stdout
    assert done.stdout.count("rp2040") == 2
    # 168 MHz / 9 and / 10 bracket 17.73 MHz.
    assert "18,666,666.67 Hz" in done.stdout and "16,800,000.00 Hz" in done.stdout
    assert "stm32-dac12: refused above 1,000,000 Hz" in done.stdout


@pytest.mark.parametrize("ideal_hz", [Fraction(4 * 315_000_000, 88), Fraction(17_734_475), Fraction(13_500_000),
                                      Fraction(168_000_000, 12)])
def test_stm32_gpio_rates_are_the_timer_clock_over_the_whole_dividers_either_side(ideal_hz):
    settings = clocks.stm32_gpio_settings(ideal_hz)
    rates = [setting.rate_hz for setting in settings]
    dividers = [dict(setting.registers)["TIM_ARR"] + 1 for setting in settings]
    # The nearest below and above: no whole divider lies between them.
    assert min(rates) <= ideal_hz <= max(rates) and max(dividers) - min(dividers) <= 1
    for setting in settings:
        registers = dict(setting.registers)
        assert registers["TIM_PSC"] == 0 and setting.rate_hz == Fraction(168_000_000, registers["TIM_ARR"] + 1)


def test_stm32_gpio_rate_stays_within_what_the_dma_writes_to_the_port():
    """A byte costs DMA2 up to 4 AHB cycles at 168 MHz: nothing faster than 42 MHz."""
    (setting,) = clocks.stm32_gpio_settings(Fraction(100_000_000))
    assert setting.rate_hz == 42_000_000


@pytest.mark.parametrize("tolerance_hz,verdicts", [(10, ["outside", "outside"]), (50, ["within", "outside"]),
                                                   (100, ["within", "within"])])
def test_boards_gives_the_subcarrier_error_a_crystal_adds(tolerance_hz, verdicts):
    """A +/-10 ppm crystal moves a 3.58 MHz subcarrier by +/-35.8 Hz, +/-20 ppm by +/-71.6 Hz."""
    from rastrum_tools import boards
    from rastrum_tools.standards import Figure
    subcarrier = Fraction(315_000_000, 88)
    note = boards.crystal_note(subcarrier, 0.0, Figure(float(subcarrier), tolerance_hz, tolerance_hz, "Hz"))
    assert note == (f"±10 ppm crystal -35.8..+35.8 Hz ({verdicts[0]}); "
                    f"±20 ppm crystal -71.6..+71.6 Hz ({verdicts[1]})")


@pytest.mark.parametrize("rate", ["0", "-5", "inf", "nan"])
def test_boards_refuses_a_rate_that_is_not_one(rate):
    done = run_cli("boards", "--rate", rate)
    assert done.returncode == 2 and done.stdout == ""
    assert len(done.stderr.strip().splitlines()) == 1 and "--rate" in done.stderr


def test_boards_gives_the_subcarrier_error_for_each_standard():
    from rastrum_tools import standards
    done = run_cli("boards")
    assert done.returncode == 0
    for name in standards.NAMES:
        assert f"({name})" in done.stdout
    assert done.stdout.count("subcarrier") >= 3 * len(standards.NAMES)
    # Every board's rate with every standard is given with the crystal's error beside it.
    assert done.stdout.count("with the crystal: ±10 ppm crystal") == done.stdout.count(" from the rate (")

def encode_options(*argv):
    """The options record `rastrum encode` makes of `argv` for targets.prepare,
    --rate filled with its default when not given (and still not given)."""
    from rastrum_tools import encode
    from rastrum_tools.options import parsed
    from rastrum_tools.timing import DEFAULT_RATE_HZ
    options = encode.options_from(parsed(encode, ["-o", "frame.h", *argv]))
    return options if options.is_given("rate") else options.with_values(rate=DEFAULT_RATE_HZ)


@pytest.mark.parametrize("target,argv,row", [("esp32", ("--rate", "13500000"), 0), ("rp2040", ("--rate", "13500000"), 0),
                                             ("rp2040", ("--rate", "17734475", "--overclock"), 1)])
def test_a_board_target_moves_the_rate_to_the_boards_own(target, argv, row):
    args = encode_options("--target", target, *argv)
    aimed = Fraction(args.rate)
    options, setting = targets.prepare(args)
    assert options.rate == float(setting.rate_hz) == float(clocks.BOARD_SETTINGS[target](aimed)[row].rate_hz)


@pytest.mark.parametrize("argv,sys_clock_hz", [((), 100_200_000), (("--overclock",), 157_500_000)])
def test_a_board_target_aims_for_four_times_the_subcarrier_by_default(argv, sys_clock_hz):
    _, setting = targets.prepare(encode_options("--target", "rp2040", *argv))
    assert dict(setting.registers)["SYS_CLOCK_HZ"] == sys_clock_hz


def test_a_board_target_aims_for_the_frames_own_standard():
    from rastrum_tools import standards
    options, _ = targets.prepare(encode_options("--target", "esp32", "--standard", "pal"))
    assert options.rate == float(clocks.esp32_settings(4 * standards.get("pal").subcarrier_hz)[0].rate_hz)


@pytest.mark.parametrize("rate", ["14318000", "14318181.82", "13500000"])
def test_an_explicit_rate_is_aimed_at_even_when_it_is_the_default(tmp_path, rate):
    """The default rate given explicitly is still a rate given, not four times the subcarrier."""
    done = run_cli("encode", "--target", "esp32", "--rate", rate, "--format", "bin", "-o", str(tmp_path / "f.bin"))
    assert done.returncode == 0, done.stderr
    board_hz = float(done.stdout.split("at the board's ")[1].split(" Hz")[0])
    assert abs(board_hz - float(rate)) < 20


@pytest.mark.parametrize("target", ["stm32-gpio", "generic"])
def test_a_timer_target_keeps_the_rate(target):
    options, setting = targets.prepare(encode_options("--target", target))
    assert setting is None and options.rate == RATE


@pytest.mark.parametrize("argv,words", [(("--line-table",), "--line-table needs --target"),
                                        (("--target", "esp32", "--format", "npy"), "not npy"),
                                        (("--target", "esp32", "--overclock"), "rp2040 only")])
def test_target_options_that_do_not_go_together_are_refused(argv, words):
    from rastrum_tools import encode
    with pytest.raises(UsageError, match=words):
        encode.check_target_options(encode_options(*argv))


def test_encode_for_a_board_writes_its_words_at_the_boards_rate(tmp_path):
    (setting,) = clocks.esp32_settings(4 * NTSC.subcarrier_hz)
    plain = run_cli("encode", "--format", "npy", "--rate", repr(float(setting.rate_hz)), "-o", str(tmp_path / "a.npy"))
    board = run_cli("encode", "--target", "esp32", "--format", "bin", "-o", str(tmp_path / "b.bin"))
    assert plain.returncode == 0 and board.returncode == 0, plain.stderr + board.stderr
    frame = np.load(tmp_path / "a.npy")
    assert (tmp_path / "b.bin").read_bytes() == _frames.esp32_i2s_dac_words(frame)
    assert f"at the board's {float(setting.rate_hz):.2f} Hz" in board.stdout


def test_encode_writes_a_line_table_and_says_its_size(tmp_path):
    done = run_cli("encode", "--target", "rp2040", "--line-table", "-o", str(tmp_path / "t.h"))
    assert done.returncode == 0, done.stderr
    assert "rp2040 line table:" in done.stdout and "against 238420 for the full frame" in done.stdout
    assert b"static const rastrum_line_table frame_data = {" in (tmp_path / "t.h").read_bytes()


@pytest.mark.parametrize("argv,words", [
    (("--target", "esp32", "--dac-bits", "12"), "at most 8 bits"),
    (("--line-table",), "--line-table needs --target"),
    (("--target", "rp2040", "--format", "npy"), "not npy"),
    (("--target", "stm32-dac8", "--overclock"), "rp2040 only"),
    (("--target", "generic", "--line-table", "--format", "bin"), "writes a C header"),
    (("--target", "stm32-dac12"), "rated for at most 1 Msps into 5 kOhm"),
    (("--target", "stm32-dac8", "--rate", "1000001"), "rated for at most 1 Msps into 5 kOhm"),
    (("--target", "stm32-dac8", "--standard", "pal"), "rated for at most 1 Msps into 5 kOhm"),
    # The board would copy it into SRAM, find it too big and play nothing.
    (("--target", "rp2040", "--standard", "pal", "--scan", "interlaced", "--line-table"),
     "more than the 253,952 of SRAM an rp2040 copies"),
])


def test_encode_refuses_what_a_board_cannot_play_and_writes_nothing(tmp_path, argv, words):
    out = tmp_path / "frame.h"
    done = run_cli("encode", *argv, "-o", str(out))
    assert done.returncode == 2 and not out.exists()
    assert len(done.stderr.strip().splitlines()) == 1 and words in done.stderr


@pytest.mark.parametrize("target", ["stm32-dac12", "stm32-dac8"])
def test_the_stm32_dac_plays_a_frame_within_its_rating(tmp_path, target):
    done = run_cli("encode", "--module", "--target", target, "--rate", "1000000", "--format", "bin", "-o", str(tmp_path / "f.bin"))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "f.bin").stat().st_size > 0


@pytest.mark.parametrize("argv,words", [
    (("--standard", "pal", "--target", "esp32", "--line-table", "--loop", "frame"),
     [b"#define FRAME_DATA_SAMPLES_PER_LINE 1136u", b"RASTRUM_LAYOUT_ESP32_I2S", b"#define FRAME_DATA_APLL_SDM2 6u"]),
    (("--standard", "ntsc-m", "--scan", "interlaced", "--target", "rp2040", "--overclock", "--line-table"),
     [b"#define FRAME_DATA_LINES 1050u", b"#define FRAME_DATA_SYS_CLOCK_HZ 157500000u"]),
])


def test_encode_a_standards_frame_for_a_board(tmp_path, argv, words):
    done = run_cli("encode", *argv, "-o", str(tmp_path / "frame.h"))
    assert done.returncode == 0, done.stderr
    header = (tmp_path / "frame.h").read_bytes()
    for word in words:
        assert word in header


@pytest.mark.parametrize("standard", standards.NAMES)
@pytest.mark.parametrize("lines", [None, "odd"])
def test_rp2040_whole_frames_of_every_standard_are_whole_words(tmp_path, standard, lines):
    # An odd count of lines leaves the line itself to make the frame whole 32-bit words.
    odd = standards.get(standard).lines_per_frame // 2 + 1 if lines else None
    argv = ["encode", "--standard", standard, "--target", "rp2040", "--format", "bin", "-o", str(tmp_path / "f.bin")]
    done = run_cli(*argv, *(["--lines", str(odd)] if odd else []))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "f.bin").stat().st_size % 4 == 0


@pytest.mark.parametrize("standard, target, frames", [("ntsc-m", "rp2040", 4), ("pal-n", "rp2040", 2),
                                                      ("ntsc-m", "esp32", 1), ("pal", "esp32", 1)])
def test_a_boards_frame_closes_its_loop_by_moving_the_subcarrier(tmp_path, standard, target, frames):
    # No sequence closes at these rates: the subcarrier moves, within half its tolerance, until one does.
    header = tmp_path / "frame.h"
    done = run_cli("encode", "--standard", standard, "--target", target, "-o", header)
    assert done.returncode == 0, done.stderr
    assert f"{frames} frame{'s' * (frames > 1)} of" in done.stdout and "so that the loop closes" in done.stdout
    moved = float(done.stdout.split(", moved ")[1].split(" Hz")[0])
    assert 0 < abs(moved) <= standards.get(standard).figure("subcarrier").plus / 2
    checked = run_cli("check", header)
    seam = next(row for row in checked.stdout.splitlines() if row.startswith("seam_step"))
    assert abs(float(seam.split()[1])) < 1 and " ok " in seam, checked.stdout
    subcarrier = next(row for row in checked.stdout.splitlines() if row.startswith("subcarrier "))
    assert float(subcarrier.split()[1]) == pytest.approx(float(standards.get(standard).subcarrier_hz) + moved, abs=1)


def test_a_closed_loop_longer_than_the_board_holds_plays_one_frame(tmp_path):
    header = tmp_path / "frame.h"
    done = run_cli("encode", "--standard", "pal", "--target", "rp2040", "-o", header)
    assert done.returncode == 0, done.stderr
    assert "one frame, not the sequence: its 6 frames take 2,126,592 bytes, more than the" in done.stdout
    assert b"#define FRAME_DATA_LINES 312u" in header.read_bytes()
