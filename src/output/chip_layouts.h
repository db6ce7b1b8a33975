#pragma once
// The words a chip's DMA reads, one writer a layout: each turns a frame of DAC
// codes into little-endian bytes, ready for a binary file or a C array.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rastrum {

// One byte a sample: a parallel port, a PIO `out pins, 8`, an 8-bit DAC
// register.  Codes above 255 are refused (std::invalid_argument).
std::vector<std::uint8_t> one_byte_a_sample(const std::uint16_t *codes, std::size_t count);

// One little-endian 16-bit word a sample, the code right-aligned: a 12-bit DAC
// register or any DAC wider than 8 bits.
std::vector<std::uint8_t> little_endian_halfwords(const std::uint16_t *codes, std::size_t count);

// The ESP32's I2S in DAC mode: a 16-bit word a sample with the code in its high
// byte, and the two samples of each 32-bit word sent high half first, so that
// sample n sits at half-word n ^ 1.  Needs an even count and codes below 256.
std::vector<std::uint8_t> esp32_i2s_dac_words(const std::uint16_t *codes, std::size_t count);

}  // namespace rastrum
