#include "standards/raster.h"

#include <stdexcept>
#include <string>

namespace rastrum::standards {
namespace {

constexpr HalfLine equalizing{Pulse::equalizing, false};
constexpr HalfLine broad{Pulse::broad, false};
constexpr HalfLine sync{Pulse::hsync, false};
constexpr HalfLine sync_picture{Pulse::hsync, true};
constexpr HalfLine blank{Pulse::none, false};
constexpr HalfLine picture{Pulse::none, true};

constexpr LineShape eq_eq{equalizing, equalizing};
constexpr LineShape broad_broad{broad, broad};
constexpr LineShape eq_broad{equalizing, broad};
constexpr LineShape broad_eq{broad, equalizing};
constexpr LineShape eq_blank{equalizing, blank};
constexpr LineShape blanking{sync, blank};
constexpr LineShape active{sync_picture, picture};
constexpr LineShape active_then_eq{sync_picture, equalizing};
constexpr LineShape blank_then_active{sync, picture};

struct Run {
    std::uint32_t count;
    LineShape shape;
};

// Line 1 is the first line of the first field's vertical interval.
constexpr Run interlaced_525[] = {
    {3, eq_eq}, {3, broad_broad}, {3, eq_eq}, {11, blanking}, {242, active},  // lines 1-262
    {1, active_then_eq}, {2, eq_eq}, {1, eq_broad}, {2, broad_broad}, {1, broad_eq},
    {2, eq_eq}, {1, eq_blank}, {10, blanking}, {1, blank_then_active}, {242, active},  // 263-525
};
constexpr Run interlaced_625[] = {
    {2, broad_broad}, {1, broad_eq}, {2, eq_eq}, {17, blanking}, {1, blank_then_active}, {287, active},  // 1-310
    {2, eq_eq}, {1, eq_broad}, {2, broad_broad}, {2, eq_eq}, {1, eq_blank}, {17, blanking},
    {287, active}, {1, active_then_eq}, {2, eq_eq},  // 311-625
};
// Whole-line vertical sync, as consoles send it; the extra line of the
// longer variant is a blank one at the end.
constexpr Run progressive_525[] = {{3, eq_eq}, {3, broad_broad}, {3, eq_eq}, {12, blanking}, {240, active}};
constexpr Run progressive_625[] = {{3, broad_broad}, {2, eq_eq}, {17, blanking}, {288, active}};

// Picture rows woven from two fields: line `first` (1-based) shows row
// `first_row`, the next line of the field row first_row + 2, and so on.
struct RowRun {
    std::uint32_t first;
    std::uint32_t first_row;
    std::uint32_t step;
    std::uint32_t count;
};

// 525 lines: the second field's half line is the top of the picture, so its
// lines take the even rows (lines 23-262 and 285-524 carry the 480 rows).
constexpr RowRun rows_525[] = {{285, 0, 2, 240}, {23, 1, 2, 240}};
// 625 lines: the first field's half line 23 is the top.
constexpr RowRun rows_625[] = {{23, 0, 2, 288}, {336, 1, 2, 288}};

template <typename Runs>
void append(std::vector<RasterLine> &frame, const Runs &runs) {
    for (const Run &run : runs)
        for (std::uint32_t i = 0; i < run.count; ++i) frame.push_back({run.shape, -1});
}

template <std::size_t N>
void number_rows(std::vector<RasterLine> &frame, const RowRun (&runs)[N]) {
    for (const RowRun &run : runs)
        for (std::uint32_t i = 0; i < run.count; ++i)
            frame[run.first - 1 + i].row = static_cast<std::int32_t>(run.first_row + run.step * i);
}

void number_progressive_rows(std::vector<RasterLine> &frame) {
    std::int32_t row = 0;
    for (RasterLine &line : frame)
        if (line.shape.first.picture) line.row = row++;
}

[[noreturn]] void refuse_lines(std::uint32_t lines, const char *choices) {
    throw std::invalid_argument("a progressive frame of this standard has " + std::string(choices) +
                                " lines, not " + std::to_string(lines));
}

}  // namespace

Raster raster_for(std::uint32_t lines_per_frame, Scan scan, std::uint32_t lines, bool pal) {
    const bool is_525 = lines_per_frame == 525;
    Raster raster{};
    if (scan == Scan::interlaced) {
        if (lines != 0 && lines != lines_per_frame)
            throw std::invalid_argument("an interlaced frame of this standard has " +
                                        std::to_string(lines_per_frame) + " lines, not " + std::to_string(lines));
        raster.lines = lines_per_frame;
        raster.fields = 2;
        if (is_525) {
            append(raster.frame, interlaced_525);
            raster.rows = 480;
            number_rows(raster.frame, rows_525);
        } else {
            append(raster.frame, interlaced_625);
            raster.rows = 576;
            number_rows(raster.frame, rows_625);
            // Bruch: fields 1-4 leave out the burst on lines 623-6, 310-318,
            // 622-5 and 311-319; lines without sync have none anyway.
            if (pal) raster.burst_blanked = {{5, 309, 621, 622}, {318, 622}};
        }
        return raster;
    }
    const std::uint32_t shortest = is_525 ? 262 : 312;
    if (lines == 0) lines = shortest;
    if (lines != shortest && lines != shortest + 1) refuse_lines(lines, is_525 ? "262 or 263" : "312 or 313");
    raster.lines = lines;
    raster.fields = 1;
    raster.rows = is_525 ? 240 : 288;
    if (is_525)
        append(raster.frame, progressive_525);
    else
        append(raster.frame, progressive_625);
    // After the picture: blank lines, then (625) the whole-line equalizing.
    const Run tail[] = {{lines - shortest + (is_525 ? 1u : 0u), blanking}, {is_525 ? 0u : 2u, eq_eq}};
    append(raster.frame, tail);
    number_progressive_rows(raster.frame);
    return raster;
}

}  // namespace rastrum::standards
