// The picture arithmetic of one active line: two DAC codes per pixel,
// luminance plus the colour subcarrier sampled four times per cycle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastrum {

// Encodes `width` RGB pixels into 2 x `width` codes.  `phase` is where the
// first picture sample sits in the subcarrier's four-sample pattern (0 on a
// line-locked frame); codes are blank_level + dac_scale x IRE units.
using RowEncoder = void (*)(const std::uint8_t *rgb, std::uint32_t width, std::uint32_t phase,
                            std::int32_t blank_level, std::int32_t dac_scale, std::uint16_t *out);

// One compiled form of the pixel loop.  Every form gives the same codes; they
// differ in the instructions they may use.
struct PixelLoop {
    const char *name;
    bool (*supported)();
    RowEncoder encode_row;
};

// Every form built into this binary, fastest first; the last is the baseline
// that runs everywhere.
const PixelLoop *pixel_loops(std::size_t &count);

// The fastest form this processor runs, chosen once.
const PixelLoop &best_pixel_loop();

}  // namespace rastrum
