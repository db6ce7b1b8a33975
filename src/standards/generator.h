// The generator for every standard: a picture into a buffer of DAC codes that
// loops seamlessly, with the true subcarrier at any DAC rate.  It shares
// nothing with the module's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "standards/raster.h"
#include "standards/standards.h"

namespace rastrum::standards {

enum class Signal : std::uint8_t { composite, svideo };
enum class Loop : std::uint8_t { sequence, frame };

// Each throws std::invalid_argument naming the choices.
const Standard &standard_named(std::string_view name);
Scan scan_named(std::string_view name);
Signal signal_named(std::string_view name);
Loop loop_named(std::string_view name);

struct Request {
    const Standard *standard;
    Scan scan;
    std::uint32_t lines;             // 0: the scan's usual count
    std::uint32_t samples_per_line;  // 0: the nearest whole number at the rate
    std::uint64_t rate_numerator;    // DAC rate in hertz, exactly
    std::uint64_t rate_denominator;
    std::uint32_t dac_bits;          // 3 to 16
    bool full_scale;                 // sync tip to code 0, peak level to the top code
    Loop loop;
    Signal signal;
    bool compensate_hold = false;    // chroma and burst lifted by what the DAC's hold takes
};

// What a zero-order hold at `rate_hz` leaves of a sine at `frequency_hz`:
// sin(pi f / rate) / (pi f / rate), 0.900 at a quarter of the rate.
double hold_gain(double frequency_hz, double rate_hz);

// Everything the buffer's layout and levels follow from.
struct Plan {
    Request request;
    Raster raster;
    double rate_hz;
    std::uint32_t samples_per_line;
    std::uint32_t frames;            // in the buffer
    std::uint32_t channels;          // 1, or 2 for S-Video (luma, chroma interleaved)
    std::uint64_t samples;           // per channel
    // Subcarrier cycles a sample, exactly: cycles_numerator / cycles_denominator.
    std::uint64_t cycles_numerator;
    std::uint64_t cycles_denominator;
    // What closing the loop moved the subcarrier by from the standard's, in
    // hertz (0 where the sequence closes at the standard's own).
    double subcarrier_moved_hz;
    // Where the buffer loops, the subcarrier's phase step less its step
    // between neighbouring samples, in cycles (-0.5 to 0.5; 0 for a whole
    // sequence).
    double seam_phase_cycles;
    // The subcarrier's phase at the buffer's first sample, in cycles times
    // cycles_denominator: placed so that SCH is 0 on the first frame.
    std::uint64_t phase_start;
    // SCH of each frame of the buffer, degrees (-180 to 180).
    std::vector<double> sch_degrees;
    bool module_scale;               // 140 x dac_scale codes a volt, as the module's frame
    double codes_per_volt;
    std::uint32_t top_code;
    double full_scale_volts;         // DAC output at the top code, into 75 ohm
    std::uint32_t chroma_mid_code;   // S-Video's chroma channel at no colour
    // Positions in samples from a line's first sample: its sync's leading
    // edge (late enough that shaped edges stay within the line), the burst's
    // and the picture's 50 % points.
    double sync_offset;
    double burst_start;
    double burst_end;
    double picture_start;
    double picture_end;
    double blank_code;               // 0 V, before rounding
    double hold_gain;                // the DAC's hold at the subcarrier
    double chroma_gain;              // on chroma and burst: 1, or 1 / hold_gain when compensated
};

// Throws std::invalid_argument, in one line, for what cannot be played.
Plan plan(const Request &request);

struct Picture {
    const std::uint8_t *rgb;         // rows x width x 3, contiguous
    std::uint32_t width;
    std::uint32_t rows;              // the raster's picture rows
};

// The burst's envelope, 0 to 1, from sample `first` of a line on, as every
// line with a burst carries it.
struct BurstEnvelope {
    std::size_t first;
    std::vector<float> values;
};
BurstEnvelope burst_envelope(const Plan &plan);

// Writes plan.samples x plan.channels codes into `out` with the fastest
// compiled form of the synthesizer this processor runs, or the one named
// (std::invalid_argument if it is not built in or cannot run here); every
// form gives the same codes.  The lines are shared out over up to `threads`
// threads (0: one a core) where the buffer is large enough to gain; the
// codes do not depend on how many.
void generate(const Plan &plan, const Picture &picture, std::uint16_t *out, std::string_view vector_path = {},
              unsigned threads = 0);

// The threads generate() would use for the plan, given at most `threads` (0: one a core).
unsigned generator_threads(const Plan &plan, unsigned threads);

}  // namespace rastrum::standards
