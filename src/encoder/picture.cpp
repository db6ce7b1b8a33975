// Per-pixel arithmetic, exact to the IEEE 754 double operations it names:
// the fused multiply-adds are std::fma and nothing else may be contracted
// (the build turns contraction off).
#include "picture.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace rastrum {
namespace {

constexpr double red_weight = 0.299;
constexpr double green_weight = 0.587;
constexpr double blue_weight = 0.114;
constexpr double u_gain = 0.4921;
constexpr double v_gain = 0.8773;
constexpr double picture_gain = 0.925;
constexpr double setup_ire = 7.5;

// A byte as whole IRE units: byte / 255 x 100, truncated.
constexpr std::array<double, 256> ire_of_byte = [] {
    std::array<double, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = static_cast<double>(static_cast<int>(static_cast<double>(byte) / 255.0 * 100.0));
    return table;
}();

// Sign of the chroma component at each position of the four-sample pattern:
// +V, +U, -V, -U.
constexpr std::array<double, 4> pattern_sign{1.0, 1.0, -1.0, -1.0};

}  // namespace

void encode_row(const std::uint8_t *rgb, std::uint32_t width, std::uint32_t phase,
                std::int32_t blank_level, std::int32_t dac_scale, std::uint16_t *out) {
    // At an odd phase the pixel's first sample carries U and its second V.
    const bool u_first = (phase & 1) != 0;
    const double first_sign = pattern_sign[phase & 3];
    const double second_sign = pattern_sign[(phase + 1) & 3];
    for (std::uint32_t j = 0; j < width; ++j) {
        const double r = ire_of_byte[rgb[3 * std::size_t{j}]];
        const double g = ire_of_byte[rgb[3 * std::size_t{j} + 1]];
        const double b = ire_of_byte[rgb[3 * std::size_t{j} + 2]];
        const double y = std::fma(r, red_weight, std::fma(g, green_weight, b * blue_weight));
        const double u = (b - y) * u_gain;
        const double v = (r - y) * v_gain;
        // Each pixel is half a cycle on from the one before: odd pixels negate.
        const double parity = (j & 1) != 0 ? -1.0 : 1.0;
        const double s1 = y + parity * first_sign * (u_first ? u : v);
        const double s2 = y + parity * second_sign * (u_first ? v : u);
        const auto t1 = static_cast<std::int32_t>(std::fma(s1, picture_gain, setup_ire));
        const auto t2 = static_cast<std::int32_t>(std::fma(s2, picture_gain, setup_ire));
        out[2 * std::size_t{j}] = static_cast<std::uint16_t>(blank_level + dac_scale * t1);
        out[2 * std::size_t{j} + 1] = static_cast<std::uint16_t>(blank_level + dac_scale * t2);
    }
}

}  // namespace rastrum
