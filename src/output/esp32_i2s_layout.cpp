#include <stdexcept>

#include "output/chip_layouts.h"

namespace rastrum {

std::vector<std::uint8_t> esp32_i2s_dac_words(const std::uint16_t *codes, std::size_t count) {
    if (count % 2) throw std::invalid_argument("the ESP32's I2S sends samples in pairs: the count must be even");
    std::vector<std::uint8_t> out(2 * count);
    for (std::size_t n = 0; n < count; ++n) {
        if (codes[n] > 0xFF) throw std::invalid_argument("the ESP32's DAC takes 8-bit codes");
        // Half-word n ^ 1, little-endian: its low byte is 0, its high byte the code.
        const std::size_t word = n ^ 1u;
        out[2 * word] = 0;
        out[2 * word + 1] = static_cast<std::uint8_t>(codes[n]);
    }
    return out;
}

}  // namespace rastrum
