#include "standards/generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rastrum::standards {
namespace {

using u128 = unsigned __int128;

constexpr double pi = 3.14159265358979323846;
// A raised-cosine edge spends this fraction of its duration between 10 % and 90 %.
constexpr double raised_cosine_10_90 = 0.5903345;
// sigma x f of a Gaussian filter whose response is 3 dB down at f.
constexpr double gaussian_3db = 0.13250;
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

// Rises from 0 to 1 with its 50 % point at x = 0, over `duration` samples.
double edge(double x, double duration) {
    if (x <= -duration / 2) return 0.0;
    if (x >= duration / 2) return 1.0;
    return 0.5 - 0.5 * std::cos(pi * (x / duration + 0.5));
}

std::vector<float> gaussian(double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = sigma > 0 ? std::exp(-0.5 * i * i / (sigma * sigma)) : 1.0;
        taps[static_cast<std::size_t>(i + radius)] = static_cast<float>(w);
        sum += w;
    }
    for (float &t : taps) t = static_cast<float>(t / sum);
    return taps;
}

// A line's baseband (sync, luma, the colour differences and the burst's
// envelope) is the same in every frame of the buffer: it is made once for
// each line of the raster, then modulated with each frame's subcarrier.
// Working memory is a few line-long arrays; every loop over samples is a
// plain pass over arrays, so that the compiler vectorises it.
class Synthesizer {
public:
    Synthesizer(const Plan &plan, const Picture &picture);
    void baseband(std::uint32_t index);
    void modulate(std::uint32_t frame, std::uint32_t index, std::uint16_t *out);

private:
    double phase_at(std::uint64_t sample) const;
    void add_pulse(double start, double end);
    void add_picture(const RasterLine &line);
    void load_row(std::int32_t row);
    // A window rising at `start` and falling at `end` over [first, last).
    void shape(std::vector<float> &window, double start, double end, double duration, std::int64_t first,
               std::int64_t last) const;

    const Plan &plan_;
    const Standard &s_;
    const Picture &picture_;
    std::uint32_t spl_;
    double rate_;
    double sync_edge_, burst_edge_;
    double active_start_, active_end_, half_, front_porch_;
    double burst_start_, burst_end_;
    std::int64_t burst_first_, burst_last_;
    bool burst_ = false, picture_line_ = false;
    float burst_u_, burst_v_;
    // This line's luma with sync, its colour differences and window.
    std::vector<float> luma_, colour_u_, colour_v_, window_, filtered_y_, chroma_;
    // The subcarrier's advance from a line's first sample, whatever the line.
    std::vector<float> advance_cos_, advance_sin_;
    // The picture row: luma and band-limited colour differences per pixel.
    std::vector<float> row_y_, row_u_, row_v_, padded_;
    std::vector<float> chroma_taps_, luma_taps_;
    std::int64_t first_active_, last_active_;
    // Where each sample of the active line falls between pixel centres.
    std::vector<std::uint32_t> left_;
    std::vector<float> weight_;
    std::vector<float> raw_y_;
};

Synthesizer::Synthesizer(const Plan &plan, const Picture &picture)
    : plan_(plan), s_(*plan.request.standard), picture_(picture), spl_(plan.samples_per_line),
      rate_(plan.rate_hz) {
    sync_edge_ = s_.sync_rise.nominal * rate_ / raised_cosine_10_90;
    // Blanking edges of the picture take the burst envelope's shape.
    burst_edge_ = s_.burst_rise.nominal * rate_ / raised_cosine_10_90;
    active_start_ = plan.picture_start;
    active_end_ = plan.picture_end;
    half_ = spl_ / 2.0;
    front_porch_ = s_.front_porch.nominal * rate_;
    burst_start_ = plan.burst_start;
    burst_end_ = plan.burst_end;
    burst_first_ = static_cast<std::int64_t>(std::floor(burst_start_ - burst_edge_ / 2));
    burst_last_ = static_cast<std::int64_t>(std::ceil(burst_end_ + burst_edge_ / 2)) + 1;
    const double half_amplitude = s_.burst_amplitude.nominal / 2;
    const double angle = s_.burst_phase.nominal * pi / 180;
    burst_u_ = static_cast<float>(half_amplitude * std::cos(angle));
    burst_v_ = static_cast<float>(half_amplitude * std::sin(angle));
    for (auto *v : {&luma_, &colour_u_, &colour_v_, &window_, &filtered_y_, &chroma_, &advance_cos_, &advance_sin_})
        v->resize(spl_);
    for (std::uint32_t k = 0; k < spl_; ++k) {
        const double turn = 2 * pi * phase_at(k);
        advance_cos_[k] = static_cast<float>(std::cos(turn));
        advance_sin_[k] = static_cast<float>(std::sin(turn));
    }
    // The colour differences are low-passed per pixel, luma per sample.
    const double pixel = (active_end_ - active_start_) / picture.width;
    chroma_taps_ = gaussian(gaussian_3db / s_.chroma_bandwidth_hz * rate_ / pixel);
    luma_taps_ = gaussian(gaussian_3db / s_.luma_bandwidth_hz * rate_);
    for (auto *v : {&row_y_, &row_u_, &row_v_}) v->resize(picture.width + 1);
    padded_.resize(std::max<std::size_t>(3 * std::size_t{picture.width}, picture.width + chroma_taps_.size()));
    first_active_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(active_start_ - burst_edge_)));
    last_active_ = std::min<std::int64_t>(spl_, static_cast<std::int64_t>(std::ceil(active_end_ + burst_edge_)) + 1);
    const std::size_t margin = luma_taps_.size() / 2;
    const std::size_t span = static_cast<std::size_t>(last_active_ - first_active_) + 2 * margin;
    left_.resize(span);
    weight_.resize(span);
    raw_y_.resize(span);
    const double last = picture.width - 1.0;
    for (std::size_t i = 0; i < span; ++i) {
        const double k = static_cast<double>(first_active_) - static_cast<double>(margin) + static_cast<double>(i);
        const double u = std::clamp((k - active_start_) / pixel - 0.5, 0.0, last);
        const double whole = std::floor(u);
        left_[i] = static_cast<std::uint32_t>(whole);
        weight_[i] = static_cast<float>(u - whole);
    }
}

double Synthesizer::phase_at(std::uint64_t sample) const {
    const u128 product = static_cast<u128>(sample) * plan_.cycles_numerator % plan_.cycles_denominator;
    return static_cast<double>(static_cast<std::uint64_t>(product)) / static_cast<double>(plan_.cycles_denominator);
}

void Synthesizer::shape(std::vector<float> &window, double start, double end, double duration, std::int64_t first,
                        std::int64_t last) const {
    const auto rise_end = std::min(last, static_cast<std::int64_t>(std::ceil(start + duration / 2)) + 1);
    const auto fall_start = std::max(rise_end, static_cast<std::int64_t>(std::floor(end - duration / 2)));
    for (std::int64_t k = first; k < last; ++k) {
        if (k == rise_end) k = fall_start;
        if (k >= last) break;
        const double x = static_cast<double>(k);
        window[static_cast<std::size_t>(k)] = static_cast<float>(edge(x - start, duration) * edge(end - x, duration));
    }
    std::fill(window.begin() + rise_end, window.begin() + fall_start, 1.0f);
}

void Synthesizer::add_pulse(double start, double end) {
    const auto first = static_cast<std::int64_t>(std::max(0.0, std::floor(start - sync_edge_ / 2)));
    const auto last = static_cast<std::int64_t>(std::min<double>(spl_, std::ceil(end + sync_edge_ / 2) + 1));
    shape(window_, start, end, sync_edge_, first, last);
    const auto level = static_cast<float>(s_.sync_level.nominal);
    for (auto k = static_cast<std::size_t>(first); k < static_cast<std::size_t>(last); ++k)
        luma_[k] += level * window_[k];
}

void Synthesizer::load_row(std::int32_t row) {
    const std::uint32_t width = picture_.width;
    if (row < 0) {
        for (auto *v : {&row_y_, &row_u_, &row_v_}) std::fill(v->begin(), v->end(), 0.0f);
        return;
    }
    const std::uint8_t *rgb = picture_.rgb + static_cast<std::size_t>(row) * width * 3;
    const auto &w = s_.luma_weights;
    const float byte = 1.0f / 255.0f;
    const auto wr = static_cast<float>(w[0]), wg = static_cast<float>(w[1]), wb = static_cast<float>(w[2]);
    const auto ug = static_cast<float>(s_.u_gain), vg = static_cast<float>(s_.v_gain);
    // The row's bytes to floats first: a plain widening pass, then
    // arithmetic on floats that no store can alias.
    float *__restrict unit = padded_.data();
    for (std::size_t i = 0; i < 3 * std::size_t{width}; ++i) unit[i] = static_cast<float>(rgb[i]) * byte;
    float *__restrict luma = row_y_.data(), *__restrict u = row_u_.data(), *__restrict v = row_v_.data();
    for (std::uint32_t x = 0; x < width; ++x) {
        const float r = unit[3 * x], g = unit[3 * x + 1], b = unit[3 * x + 2];
        const float y = wr * r + wg * g + wb * b;
        luma[x] = y;
        u[x] = ug * (b - y);
        v[x] = vg * (r - y);
    }
    // The colour differences low-passed before they modulate the subcarrier,
    // the row's ends held beyond it.
    const std::size_t radius = chroma_taps_.size() / 2;
    for (auto *colour : {&row_u_, &row_v_}) {
        std::vector<float> &c = *colour;
        std::fill(padded_.begin(), padded_.begin() + static_cast<std::ptrdiff_t>(radius), c[0]);
        std::copy(c.begin(), c.begin() + width, padded_.begin() + static_cast<std::ptrdiff_t>(radius));
        std::fill(padded_.begin() + static_cast<std::ptrdiff_t>(radius + width),
                  padded_.begin() + static_cast<std::ptrdiff_t>(2 * radius + width), c[width - 1]);
        std::fill(c.begin(), c.end(), 0.0f);
        float *out = c.data();
        for (std::size_t j = 0; j < chroma_taps_.size(); ++j) {
            const float tap = chroma_taps_[j];
            const float *in = padded_.data() + j;
            for (std::size_t x = 0; x < width; ++x) out[x] += tap * in[x];
        }
    }
    // One more pixel, a copy of the last, so that interpolation needs no test.
    for (auto *v : {&row_y_, &row_u_, &row_v_}) (*v)[width] = (*v)[width - 1];
}

void Synthesizer::add_picture(const RasterLine &line) {
    // Half lines: the first half's picture ends a front porch before the
    // middle pulse; the second half's starts at the middle.
    const double start = line.shape.first.picture ? active_start_ : plan_.sync_offset + half_;
    const double end = line.shape.second.picture ? active_end_ : plan_.sync_offset + half_ - front_porch_;
    load_row(line.row);
    const auto first = std::max(first_active_, static_cast<std::int64_t>(std::floor(start - burst_edge_ / 2)));
    const auto last = std::min(last_active_, static_cast<std::int64_t>(std::ceil(end + burst_edge_ / 2)) + 1);
    shape(window_, start, end, burst_edge_, first, last);

    const auto offset = static_cast<std::size_t>(first_active_);
    const auto from = static_cast<std::size_t>(first), to = static_cast<std::size_t>(last);
    const std::size_t centre = luma_taps_.size() / 2;
    // Between pixel centres: luma over the filter's reach, the colour
    // differences (already band-limited per pixel) where the picture is.
    // Local unaliased pointers let the compiler vectorise the passes.
    const std::uint32_t *__restrict left = left_.data();
    const float *__restrict weight = weight_.data();
    const float *__restrict row_y = row_y_.data(), *__restrict row_u = row_u_.data(),
                            *__restrict row_v = row_v_.data();
    float *__restrict raw_y = raw_y_.data();
    for (std::size_t i = from - offset; i < to - offset + 2 * centre; ++i) {
        const std::uint32_t a = left[i];
        raw_y[i] = row_y[a] + weight[i] * (row_y[a + 1] - row_y[a]);
    }
    float *__restrict colour_u = colour_u_.data(), *__restrict colour_v = colour_v_.data();
    for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t a = left[k - offset + centre];
        const float f = weight[k - offset + centre];
        colour_u[k] = row_u[a] + f * (row_u[a + 1] - row_u[a]);
        colour_v[k] = row_v[a] + f * (row_v[a + 1] - row_v[a]);
    }
    float *__restrict filtered = filtered_y_.data();
    std::fill(filtered + from, filtered + to, 0.0f);
    for (std::size_t j = 0; j < luma_taps_.size(); ++j) {
        const float tap = luma_taps_[j];
        const float *__restrict in = raw_y + j;
        for (std::size_t k = from; k < to; ++k) filtered[k] += tap * in[k - offset];
    }
    const auto black = static_cast<float>(s_.black_level.nominal);
    const auto gain = static_cast<float>(s_.white_level.nominal - s_.black_level.nominal);
    const float *__restrict window = window_.data();
    float *__restrict luma = luma_.data();
    for (std::size_t k = from; k < to; ++k) {
        const float w = window[k];
        luma[k] += w * (black + gain * filtered[k]);
        colour_u[k] *= w * gain;
        colour_v[k] *= w * gain;
    }
}

void Synthesizer::baseband(std::uint32_t index) {
    const RasterLine &line = plan_.raster.frame[index];
    for (auto *v : {&luma_, &colour_u_, &colour_v_}) std::fill(v->begin(), v->end(), 0.0f);
    const HalfLine halves[2] = {line.shape.first, line.shape.second};
    for (int h = 0; h < 2; ++h) {
        const double start = plan_.sync_offset + h * half_;
        double width = 0;
        switch (halves[h].pulse) {
        case Pulse::none: continue;
        case Pulse::hsync: width = s_.hsync.nominal * rate_; break;
        case Pulse::equalizing: width = s_.equalizing.nominal * rate_; break;
        case Pulse::broad: width = half_ - s_.serration.nominal * rate_; break;
        }
        add_pulse(start, start + width);
    }
    picture_line_ = line.shape.first.picture || line.shape.second.picture;
    if (picture_line_) add_picture(line);
    burst_ = line.shape.has_burst();
    if (burst_) shape(window_, burst_start_, burst_end_, burst_edge_, burst_first_, burst_last_);
}

void Synthesizer::modulate(std::uint32_t frame, std::uint32_t index, std::uint16_t *out) {
    const std::uint64_t line_number = static_cast<std::uint64_t>(frame) * plan_.raster.lines + index;
    const std::uint64_t first_sample = line_number * spl_;
    // PAL's V-switch alternates line by line through the whole buffer.
    const bool pal = s_.colour_system == ColourSystem::pal;
    const float v_switch = pal && line_number % 2 ? -1.0f : 1.0f;
    bool burst = burst_;
    if (burst && !plan_.raster.burst_blanked.empty()) {
        const auto &blanked = plan_.raster.burst_blanked[frame % plan_.raster.burst_blanked.size()];
        burst = std::find(blanked.begin(), blanked.end(), index) == blanked.end();
    }
    const double turn = 2 * pi * phase_at(first_sample);
    const auto c0 = static_cast<float>(std::cos(turn)), s0 = static_cast<float>(std::sin(turn));
    const auto sync = static_cast<float>(s_.sync_level.nominal);
    const auto k = static_cast<float>(plan_.codes_per_volt);
    const float top = static_cast<float>(plan_.top_code) + 0.5f;
    // Nearest code: clamped, then truncated, which rounds what is not negative.
    auto code = [top](float x) { return static_cast<std::uint16_t>(std::min(std::max(x + 0.5f, 0.0f), top)); };
    // The burst as colour differences of its own samples (none where this
    // frame leaves it out).
    if (burst_) {
        const float u = burst ? burst_u_ : 0.0f, v = burst ? burst_v_ : 0.0f;
        for (auto i = static_cast<std::size_t>(burst_first_); i < static_cast<std::size_t>(burst_last_); ++i) {
            colour_u_[i] = window_[i] * u;
            colour_v_[i] = window_[i] * v;
        }
    }
    // Colour lies from the burst to the end of the picture; the rest of the
    // chroma line stays 0 from the start.
    const auto from = static_cast<std::size_t>(burst_first_), to = static_cast<std::size_t>(last_active_);
    if (burst_ || picture_line_) {
        for (std::size_t i = from; i < to; ++i) {
            const float sine = s0 * advance_cos_[i] + c0 * advance_sin_[i];
            const float cosine = c0 * advance_cos_[i] - s0 * advance_sin_[i];
            chroma_[i] = colour_u_[i] * sine + v_switch * colour_v_[i] * cosine;
        }
    } else {
        std::fill(chroma_.data() + from, chroma_.data() + to, 0.0f);
    }
    if (plan_.request.signal == Signal::svideo) {
        const auto mid = static_cast<float>(plan_.chroma_mid_code);
        for (std::uint32_t i = 0; i < spl_; ++i) {
            out[2 * i] = code((luma_[i] - sync) * k);
            out[2 * i + 1] = code(mid + chroma_[i] * k);
        }
    } else {
        for (std::uint32_t i = 0; i < spl_; ++i) out[i] = code((luma_[i] + chroma_[i] - sync) * k);
    }
}

}  // namespace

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
    const bool pal = s.colour_system == ColourSystem::pal;
    const std::size_t bruch = plan.raster.burst_blanked.size();
    auto whole_sequence = [&](std::uint32_t frames) {
        return seam(frames) == 0 && (!pal || (static_cast<std::uint64_t>(plan.raster.lines) * frames) % 2 == 0) &&
               (bruch == 0 || frames % bruch == 0);
    };
    plan.frames = 1;
    if (request.loop == Loop::sequence) {
        while (plan.frames <= max_sequence_frames && !whole_sequence(plan.frames)) ++plan.frames;
        if (plan.frames > max_sequence_frames)
            refuse("at " + number(plan.rate_hz, 0) + " Hz with " + std::to_string(plan.samples_per_line) +
                   " samples a line the subcarrier takes more than " + std::to_string(max_sequence_frames) +
                   " frames to come back to its phase; loop one frame instead");
    }
    // The buffer holds whole cycles and this much more; played again, the
    // subcarrier starts over, stepping by that much less.
    const double over = static_cast<double>(seam(plan.frames)) / static_cast<double>(plan.cycles_denominator);
    plan.seam_phase_cycles = over > 0.5 ? 1 - over : over > 0 ? -over : 0.0;
    plan.channels = request.signal == Signal::svideo ? 2 : 1;
    plan.samples = per_frame * plan.frames;
    if (plan.samples * plan.channels > (std::uint64_t{1} << 31)) refuse("the buffer would exceed 2^31 codes");

    plan.top_code = (1u << request.dac_bits) - 1;
    const std::uint32_t dac_scale = (1u << request.dac_bits) / 171;
    plan.module_scale = !request.full_scale && dac_scale > 0;
    plan.codes_per_volt = plan.module_scale ? 140.0 * dac_scale
                                            : plan.top_code / (s.peak_level.nominal - s.sync_level.nominal);
    plan.full_scale_volts = plan.top_code / plan.codes_per_volt;
    plan.chroma_mid_code = 1u << (request.dac_bits - 1);
    plan.sync_offset = std::ceil(s.sync_rise.nominal * plan.rate_hz / raised_cosine_10_90 / 2) + 1;
    plan.burst_start = plan.sync_offset + s.burst_start.nominal * plan.rate_hz;
    plan.burst_end = plan.burst_start + s.burst_cycles.nominal / s.subcarrier.nominal * plan.rate_hz;
    plan.picture_start = plan.sync_offset + s.picture_start.nominal * plan.rate_hz;
    plan.picture_end = plan.picture_start + s.active_line.nominal * plan.rate_hz;
    plan.blank_code = -s.sync_level.nominal * plan.codes_per_volt;
    return plan;
}

namespace {

// Every line of the raster once as baseband, then once a frame modulated.
inline void synthesize(const Plan &plan, const Picture &picture, std::uint16_t *out) {
    Synthesizer synthesizer(plan, picture);
    const std::size_t per_line = static_cast<std::size_t>(plan.samples_per_line) * plan.channels;
    const std::size_t per_frame = per_line * plan.raster.lines;
    for (std::uint32_t line = 0; line < plan.raster.lines; ++line) {
        synthesizer.baseband(line);
        for (std::uint32_t frame = 0; frame < plan.frames; ++frame)
            synthesizer.modulate(frame, line, out + frame * per_frame + line * per_line);
    }
}

// The same code for the widest vectors the processor has.
[[gnu::flatten]] void synthesize_baseline(const Plan &plan, const Picture &picture, std::uint16_t *out) {
    synthesize(plan, picture, out);
}

#if defined(__GNUC__) && defined(__x86_64__)
[[gnu::target("avx2,fma"), gnu::flatten]] void synthesize_avx2(const Plan &plan, const Picture &picture,
                                                               std::uint16_t *out) {
    synthesize(plan, picture, out);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

}  // namespace

void generate(const Plan &plan, const Picture &picture, std::uint16_t *out) {
    if (picture.rows != plan.raster.rows || picture.width == 0)
        refuse("the picture must have " + std::to_string(plan.raster.rows) + " rows and some columns, not " +
               std::to_string(picture.rows) + " x " + std::to_string(picture.width));
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool avx2 = has_avx2();
    if (avx2) return synthesize_avx2(plan, picture, out);
#endif
    synthesize_baseline(plan, picture, out);
}

}  // namespace rastrum::standards
