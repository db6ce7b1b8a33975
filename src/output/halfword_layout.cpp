#include "output/chip_layouts.h"

namespace rastrum {

std::vector<std::uint8_t> little_endian_halfwords(const std::uint16_t *codes, std::size_t count) {
    std::vector<std::uint8_t> out(2 * count);
    for (std::size_t n = 0; n < count; ++n) {
        out[2 * n] = static_cast<std::uint8_t>(codes[n] & 0xFF);
        out[2 * n + 1] = static_cast<std::uint8_t>(codes[n] >> 8);
    }
    return out;
}

}  // namespace rastrum
