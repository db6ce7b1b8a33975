// Rasters as data: which kind of line plays when, half lines included, which
// picture row each line shows and where PAL leaves out its burst.
#pragma once

#include <cstdint>
#include <vector>

namespace rastrum::standards {

enum class Scan : std::uint8_t { progressive, interlaced };

// What starts at the beginning of a half line.
enum class Pulse : std::uint8_t { none, hsync, equalizing, broad };

struct HalfLine {
    Pulse pulse;
    bool picture;
};

struct LineShape {
    HalfLine first;
    HalfLine second;
    // A line carries a burst when it starts with horizontal sync.
    bool has_burst() const { return first.pulse == Pulse::hsync; }
};

// One line of a frame as the generator plays it.
struct RasterLine {
    LineShape shape;
    // Picture row it shows, or -1 (active lines outside the rows are black).
    std::int32_t row;
};

struct Raster {
    std::uint32_t lines;
    std::uint32_t fields;
    std::uint32_t rows;
    std::vector<RasterLine> frame;   // lines_per_frame entries, line 1 first
    // Frame-by-frame, the lines (0-based) whose burst PAL leaves out besides
    // those without horizontal sync (the four-field Bruch sequence); empty
    // when none are.
    std::vector<std::vector<std::uint32_t>> burst_blanked;
};

// The raster of a 525- or 625-line standard: interlaced, or progressive with
// `lines` lines (262/263 or 312/313; 0 for the first).  Throws
// std::invalid_argument, in one line, for a line count the family lacks.
Raster raster_for(std::uint32_t lines_per_frame, Scan scan, std::uint32_t lines, bool pal);

}  // namespace rastrum::standards
