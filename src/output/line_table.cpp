#include "output/line_table.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace rastrum {
namespace {

// FNV-1a over 16-bit codes: only to count distinct segments for each cut; the
// pools themselves are built by exact comparison.
constexpr std::uint64_t fnv_offset = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;

std::uint64_t mix(std::uint64_t hash, std::uint16_t code) {
    hash = (hash ^ (code & 0xFFu)) * fnv_prime;
    return (hash ^ (code >> 8)) * fnv_prime;
}

std::size_t distinct(std::vector<std::uint64_t> hashes) {
    std::sort(hashes.begin(), hashes.end());
    return static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

// Appends each distinct segment [begin, end) of the lines to `pool` once and
// records its index for every line.
void pool_segments(const std::uint16_t *codes, std::uint32_t samples_per_line, std::uint32_t lines,
                   std::uint32_t begin, std::uint32_t end, std::vector<std::uint16_t> &pool,
                   std::vector<std::uint16_t> &index_of_line) {
    std::map<std::vector<std::uint16_t>, std::uint16_t> seen;
    index_of_line.resize(lines);
    for (std::uint32_t k = 0; k < lines; ++k) {
        const std::uint16_t *line = codes + static_cast<std::size_t>(k) * samples_per_line;
        std::vector<std::uint16_t> segment(line + begin, line + end);
        auto found = seen.find(segment);
        if (found == seen.end()) {
            found = seen.emplace(segment, static_cast<std::uint16_t>(seen.size())).first;
            pool.insert(pool.end(), segment.begin(), segment.end());
        }
        index_of_line[k] = found->second;
    }
}

}  // namespace

LineTable make_line_table(const std::uint16_t *codes, std::uint32_t samples_per_line, std::uint32_t lines,
                          std::uint32_t split_step) {
    if (samples_per_line == 0 || lines == 0 || lines > 0xFFFF)
        throw std::invalid_argument("a line table needs 1 to 65535 lines of at least one sample");
    if (split_step == 0) throw std::invalid_argument("the cut's step must be at least one sample");
    const std::uint32_t cuts = samples_per_line / split_step + 1;
    // Hash of every line's head and tail at every cut.
    std::vector<std::vector<std::uint64_t>> head_hash(cuts, std::vector<std::uint64_t>(lines));
    std::vector<std::vector<std::uint64_t>> tail_hash(cuts, std::vector<std::uint64_t>(lines));
    for (std::uint32_t k = 0; k < lines; ++k) {
        const std::uint16_t *line = codes + static_cast<std::size_t>(k) * samples_per_line;
        std::uint64_t hash = fnv_offset;
        for (std::uint32_t c = 0; c < cuts; ++c) {
            head_hash[c][k] = hash;
            for (std::uint32_t n = c * split_step; n < std::min((c + 1) * split_step, samples_per_line); ++n)
                hash = mix(hash, line[n]);
        }
        hash = fnv_offset;
        std::uint32_t n = samples_per_line;
        for (std::uint32_t c = cuts; c-- > 0;) {
            for (; n > c * split_step; --n) hash = mix(hash, line[n - 1]);
            tail_hash[c][k] = hash;
        }
    }
    std::uint32_t best_cut = 0;
    std::size_t best_codes = SIZE_MAX;
    for (std::uint32_t c = 0; c < cuts; ++c) {
        const std::size_t split = static_cast<std::size_t>(c) * split_step;
        const std::size_t stored = distinct(head_hash[c]) * split + distinct(tail_hash[c]) * (samples_per_line - split);
        if (stored < best_codes) {
            best_codes = stored;
            best_cut = c;
        }
    }
    LineTable table;
    table.samples_per_line = samples_per_line;
    table.lines = lines;
    table.split = best_cut * split_step;
    pool_segments(codes, samples_per_line, lines, 0, table.split, table.heads, table.head_of_line);
    pool_segments(codes, samples_per_line, lines, table.split, samples_per_line, table.tails, table.tail_of_line);
    return table;
}

}  // namespace rastrum
