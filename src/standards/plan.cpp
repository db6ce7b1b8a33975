#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "encoder/frame_constants.h"
#include "standards/generator.h"
#include "standards/shaping.h"

namespace rastrum::standards {
namespace {

// Longest buffer a sequence may take; PAL's eight fields are four frames.
constexpr std::uint32_t max_sequence_frames = 8;
// A set's line oscillator holds a few per cent off the standard's rate.
constexpr double line_rate_reach = 0.05;

[[noreturn]] void refuse(const std::string &message) { throw std::invalid_argument(message); }

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

u128 gcd(u128 a, u128 b) {
    while (b != 0) {
        const u128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

template <typename T>
T named(std::string_view name, std::initializer_list<std::pair<std::string_view, T>> choices, const char *what) {
    std::string list;
    for (const auto &choice : choices) {
        if (choice.first == name) return choice.second;
        list += (list.empty() ? "" : ", ") + std::string(choice.first);
    }
    refuse(std::string(what) + " must be one of " + list + ", not '" + std::string(name) + "'");
}

// Where no whole sequence comes back to the subcarrier's phase exactly, a
// loop may close by moving the subcarrier by at most this share of its
// tolerance: the board's crystal takes the rest.
constexpr double closing_reach = 0.5;

// Whether `frames` frames end where PAL's V-switch and burst blanking start
// over (the subcarrier aside).
bool whole_line_sequence(const Plan &plan, const Standard &s, std::uint32_t frames) {
    const std::size_t bruch = plan.raster.burst_blanked.size();
    return (s.colour_system != ColourSystem::pal || (static_cast<std::uint64_t>(plan.raster.lines) * frames) % 2 == 0) &&
           (bruch == 0 || frames % bruch == 0);
}

// The fewest frames (whole line sequences) whose loop closes on the
// subcarrier's phase by moving it within closing_reach of its tolerance; the
// plan's cycles a sample then make whole cycles over the loop. False where
// none within max_sequence_frames does.
bool close_by_moving_subcarrier(Plan &plan, const Standard &s, std::uint64_t per_frame) {
    for (std::uint32_t frames = 1; frames <= max_sequence_frames; ++frames) {
        if (!whole_line_sequence(plan, s, frames)) continue;
        const u128 samples = static_cast<u128>(per_frame) * frames;
        // Whole cycles over the loop at the true subcarrier, and the nearest whole number of them.
        const u128 numerator = samples * plan.cycles_numerator;
        const u128 whole = (2 * numerator + plan.cycles_denominator) / (2 * static_cast<u128>(plan.cycles_denominator));
        const double moved_hz = (static_cast<double>(whole) - static_cast<double>(numerator) /
                                                                  static_cast<double>(plan.cycles_denominator)) /
                                static_cast<double>(samples) * plan.rate_hz;
        if (std::abs(moved_hz) > s.subcarrier.plus * closing_reach) continue;
        const u128 common = gcd(whole, samples);
        if ((samples / common) >> 62) continue;
        plan.cycles_numerator = static_cast<std::uint64_t>(whole / common % (samples / common));
        plan.cycles_denominator = static_cast<std::uint64_t>(samples / common);
        plan.subcarrier_moved_hz = moved_hz;
        plan.frames = frames;
        return true;
    }
    return false;
}

}  // namespace

double hold_gain(double frequency_hz, double rate_hz) {
    const double x = pi * frequency_hz / rate_hz;
    return x == 0 ? 1.0 : std::sin(x) / x;
}

const Standard &standard_named(std::string_view name) {
    if (const Standard *s = find(name)) return *s;
    std::string list;
    for (const Standard &s : table) list += (list.empty() ? "" : ", ") + std::string(s.name);
    refuse("standard must be one of " + list + ", not '" + std::string(name) + "'");
}

Scan scan_named(std::string_view name) {
    return named<Scan>(name, {{"progressive", Scan::progressive}, {"interlaced", Scan::interlaced}}, "scan");
}

Signal signal_named(std::string_view name) {
    return named<Signal>(name, {{"composite", Signal::composite}, {"svideo", Signal::svideo}}, "signal");
}

Loop loop_named(std::string_view name) {
    return named<Loop>(name, {{"sequence", Loop::sequence}, {"frame", Loop::frame}}, "loop");
}

Plan plan(const Request &request) {
    const Standard &s = *request.standard;
    const std::string title(s.title);
    if (request.dac_bits < 3 || request.dac_bits > 16)
        refuse("the DAC must have from 3 to 16 bits, not " + std::to_string(request.dac_bits));
    if (request.rate_numerator == 0 || request.rate_denominator == 0) refuse("the DAC rate must be positive");
    Plan plan{};
    plan.request = request;
    plan.rate_hz = static_cast<double>(request.rate_numerator) / static_cast<double>(request.rate_denominator);
    const double needed = 2 * (s.subcarrier.nominal + s.chroma_bandwidth_hz);
    if (plan.rate_hz <= needed)
        refuse(title + " needs a DAC rate above " + number(needed, 0) + " Hz to carry its colour, not " +
               number(plan.rate_hz, 0) + " Hz");
    plan.raster = raster_for(s.lines_per_frame, request.scan, request.lines, s.colour_system == ColourSystem::pal);

    const auto line_num = static_cast<std::uint64_t>(s.line_rate_hz.numerator);
    const auto line_den = static_cast<std::uint64_t>(s.line_rate_hz.denominator);
    const u128 per_line_num = static_cast<u128>(request.rate_numerator) * line_den;
    const u128 per_line_den = static_cast<u128>(request.rate_denominator) * line_num;
    const u128 nearest = (2 * per_line_num + per_line_den) / (2 * per_line_den);
    if (request.samples_per_line == 0 && nearest > UINT32_MAX) refuse("the DAC rate is too high for a line in 32 bits");
    plan.samples_per_line = request.samples_per_line ? request.samples_per_line : static_cast<std::uint32_t>(nearest);
    const double line_seconds = plan.samples_per_line / plan.rate_hz;
    const double shortest =
        s.picture_start.nominal + s.active_line.nominal + s.front_porch.nominal - s.front_porch.minus;
    if (line_seconds < shortest)
        refuse("a line of " + std::to_string(plan.samples_per_line) + " samples at " + number(plan.rate_hz, 0) +
               " Hz lasts " + number(line_seconds * 1e6, 3) + " us, too short to hold " + title + "'s picture (" +
               number(shortest * 1e6, 3) + " us)");
    if (std::abs(line_seconds / s.line_period.nominal - 1) > line_rate_reach)
        refuse("a line of " + std::to_string(plan.samples_per_line) + " samples at " + number(plan.rate_hz, 0) +
               " Hz lasts " + number(line_seconds * 1e6, 3) + " us, too far from " + title + "'s " +
               number(s.line_period.nominal * 1e6, 3) + " us for a set to hold");

    const auto fsc_num = static_cast<std::uint64_t>(s.subcarrier_hz.numerator);
    const auto fsc_den = static_cast<std::uint64_t>(s.subcarrier_hz.denominator);
    u128 cycles_num = static_cast<u128>(fsc_num) * request.rate_denominator;
    u128 cycles_den = static_cast<u128>(fsc_den) * request.rate_numerator;
    const u128 common = gcd(cycles_num, cycles_den);
    cycles_num /= common;
    cycles_den /= common;
    if (cycles_den >> 62) refuse("the DAC rate is given too finely to follow its subcarrier exactly");
    plan.cycles_numerator = static_cast<std::uint64_t>(cycles_num % cycles_den);
    plan.cycles_denominator = static_cast<std::uint64_t>(cycles_den);

    const std::uint64_t per_frame = static_cast<std::uint64_t>(plan.raster.lines) * plan.samples_per_line;
    auto seam = [&](std::uint32_t frames) {
        return static_cast<std::uint64_t>(static_cast<u128>(per_frame) * frames % plan.cycles_denominator *
                                          plan.cycles_numerator % plan.cycles_denominator);
    };
    auto whole_sequence = [&](std::uint32_t frames) {
        return seam(frames) == 0 && whole_line_sequence(plan, s, frames);
    };
    plan.channels = request.signal == Signal::svideo ? 2 : 1;
    const std::uint64_t most_codes = std::uint64_t{1} << 31;
    if (per_frame * plan.channels > most_codes) refuse("a frame would exceed 2^31 codes");
    plan.frames = 1;
    if (request.loop == Loop::sequence) {
        while (plan.frames <= max_sequence_frames && !whole_sequence(plan.frames)) ++plan.frames;
        if (plan.frames > max_sequence_frames && !close_by_moving_subcarrier(plan, s, per_frame))
            refuse("at " + number(plan.rate_hz, 0) + " Hz with " + std::to_string(plan.samples_per_line) +
                   " samples a line the subcarrier takes more than " + std::to_string(max_sequence_frames) +
                   " frames to come back to its phase, or to within " + number(s.subcarrier.plus * closing_reach, 1) +
                   " Hz of its frequency; loop one frame instead");
    }
    // The buffer holds whole cycles and this much more; played again, the
    // subcarrier starts over, stepping by that much less.
    const double over = static_cast<double>(seam(plan.frames)) / static_cast<double>(plan.cycles_denominator);
    plan.seam_phase_cycles = over > 0.5 ? 1 - over : over > 0 ? -over : 0.0;
    plan.samples = per_frame * plan.frames;
    if (plan.samples * plan.channels > most_codes)
        refuse("the " + std::to_string(plan.frames) + " frames the loop needs would exceed 2^31 codes; loop one "
               "frame instead");

    plan.top_code = (1u << request.dac_bits) - 1;
    const std::uint32_t dac_scale = dac_scale_for(request.dac_bits);
    plan.module_scale = !request.full_scale && dac_scale > 0;
    plan.codes_per_volt = plan.module_scale ? ire_per_volt * dac_scale
                                            : plan.top_code / (s.peak_level.nominal - s.sync_level.nominal);
    plan.full_scale_volts = plan.top_code / plan.codes_per_volt;
    plan.chroma_mid_code = 1u << (request.dac_bits - 1);
    plan.sync_offset = std::ceil(s.sync_rise.nominal * plan.rate_hz / raised_cosine_10_90 / 2) + 1;
    plan.burst_start = plan.sync_offset + s.burst_start.nominal * plan.rate_hz;
    plan.burst_end = plan.burst_start + s.burst_cycles.nominal / s.subcarrier.nominal * plan.rate_hz;
    plan.picture_start = plan.sync_offset + s.picture_start.nominal * plan.rate_hz;
    plan.picture_end = plan.picture_start + s.active_line.nominal * plan.rate_hz;
    plan.blank_code = -s.sync_level.nominal * plan.codes_per_volt;
    plan.hold_gain = hold_gain(s.subcarrier.nominal, plan.rate_hz);
    plan.chroma_gain = request.compensate_hold ? 1 / plan.hold_gain : 1.0;

    // The subcarrier's phase origin: 0 at the 50 % point of the reference
    // line's leading sync edge (a whole sample) in the first frame; each
    // later frame starts as many cycles on as the frames before it hold.
    const auto reference = static_cast<std::uint64_t>(s.sch_line - 1) * plan.samples_per_line +
                           static_cast<std::uint64_t>(plan.sync_offset);
    const auto at_reference = static_cast<std::uint64_t>(static_cast<u128>(reference) * plan.cycles_numerator %
                                                         plan.cycles_denominator);
    plan.phase_start = (plan.cycles_denominator - at_reference) % plan.cycles_denominator;
    for (std::uint32_t frame = 0; frame < plan.frames; ++frame) {
        const double cycles = static_cast<double>(seam(frame)) / static_cast<double>(plan.cycles_denominator);
        plan.sch_degrees.push_back(360 * (cycles > 0.5 ? cycles - 1 : cycles));
    }
    return plan;
}

}  // namespace rastrum::standards
