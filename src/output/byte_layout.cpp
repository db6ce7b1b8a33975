#include <stdexcept>

#include "output/chip_layouts.h"

namespace rastrum {

std::vector<std::uint8_t> one_byte_a_sample(const std::uint16_t *codes, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        if (codes[n] > 0xFF) throw std::invalid_argument("a code above 255 does not fit one byte a sample");
        out[n] = static_cast<std::uint8_t>(codes[n]);
    }
    return out;
}

}  // namespace rastrum
