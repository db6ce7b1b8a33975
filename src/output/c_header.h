#pragma once

#include <cstdint>
#include <string>

namespace rastrum {

// Writes `count` codes as a C header declaring frame_data and frame_data_len
// at `path`, and reports the outcome as one line on standard output (saved)
// or standard error (not created, or not completely written).  Never throws
// for a file that cannot be written; returns whether the header was saved.
bool save_as_c_header(const std::uint16_t *codes, std::uint32_t count, const std::string &path);

// The same text, formed in memory.
std::string c_header_text(const std::uint16_t *codes, std::uint32_t count);

}  // namespace rastrum
