#pragma once
// A frame in the form a small board keeps: each line cut at one sample into a
// head (sync and burst) and a tail (the picture part), each distinct head and
// tail stored once, and for every line which head and which tail it plays.
// With the cut at 0 it is each distinct whole line once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rastrum {

struct LineTable {
    std::uint32_t samples_per_line = 0;
    std::uint32_t lines = 0;
    std::uint32_t split = 0;              // samples in every head
    std::vector<std::uint16_t> heads;     // distinct heads, `split` codes each
    std::vector<std::uint16_t> tails;     // distinct tails, samples_per_line - split codes each
    std::vector<std::uint16_t> head_of_line;
    std::vector<std::uint16_t> tail_of_line;
};

// The line table of a frame of `lines` lines of `samples_per_line` codes, cut
// where it stores the fewest codes among the multiples of `split_step` (the
// earliest such cut on a tie; the indices weigh the same at every cut).  Throws std::invalid_argument for a frame
// that is not whole lines or has more than 65535 lines.
LineTable make_line_table(const std::uint16_t *codes, std::uint32_t samples_per_line, std::uint32_t lines,
                          std::uint32_t split_step);

}  // namespace rastrum
