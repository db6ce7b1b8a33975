// The table of standards and the generator for every standard, as Python
// sees them: dictionaries of plain values and a flat array of codes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "standards/generator.h"
#include "standards/standards.h"
#include "standards/synthesizer.h"

namespace py = pybind11;

namespace rastrum {
namespace {

using namespace standards;

py::dict figure_dict(const Figure &figure) {
    py::dict d;
    d["nominal"] = figure.nominal;
    d["minus"] = figure.minus;
    d["plus"] = figure.plus;
    d["unit"] = std::string(unit_name(figure.unit));
    return d;
}

py::dict standard_dict(const Standard &s) {
    py::dict figures;
    for (const NamedFigure &named : figure_names)
        figures[py::str(std::string(named.name))] = figure_dict(s.*named.figure);
    py::dict d;
    d["name"] = std::string(s.name);
    d["title"] = std::string(s.title);
    d["colour_system"] = s.colour_system == ColourSystem::ntsc ? "ntsc" : "pal";
    d["lines_per_frame"] = s.lines_per_frame;
    d["fields_per_frame"] = s.fields_per_frame;
    d["colour_fields"] = s.colour_fields;
    d["setup"] = s.setup;
    d["sch_line"] = s.sch_line;
    d["first_broad_line"] = s.first_broad_line;
    d["subcarrier_hz"] = py::make_tuple(s.subcarrier_hz.numerator, s.subcarrier_hz.denominator);
    d["line_rate_hz"] = py::make_tuple(s.line_rate_hz.numerator, s.line_rate_hz.denominator);
    d["figures"] = figures;
    d["luma_weights"] = py::make_tuple(s.luma_weights[0], s.luma_weights[1], s.luma_weights[2]);
    d["u_gain"] = s.u_gain;
    d["v_gain"] = s.v_gain;
    d["progressive_rows"] = s.progressive_rows;
    d["chroma_bandwidth_hz"] = s.chroma_bandwidth_hz;
    d["luma_bandwidth_hz"] = s.luma_bandwidth_hz;
    return d;
}

py::list table_list() {
    py::list entries;
    for (const Standard &s : table) entries.append(standard_dict(s));
    return entries;
}

Plan plan_of(const std::string &standard, const std::string &scan, std::uint32_t lines,
             std::uint32_t samples_per_line, std::uint64_t rate_numerator, std::uint64_t rate_denominator,
             std::uint32_t dac_bits, bool full_scale, const std::string &loop, const std::string &signal,
             bool compensate_hold) {
    return plan({&standard_named(standard), scan_named(scan), lines, samples_per_line, rate_numerator,
                 rate_denominator, dac_bits, full_scale, loop_named(loop), signal_named(signal), compensate_hold});
}

py::list raster_list(const Raster &raster) {
    static const char *const pulses[] = {"none", "hsync", "equalizing", "broad"};
    py::list lines;
    for (const RasterLine &line : raster.frame)
        lines.append(py::make_tuple(pulses[static_cast<int>(line.shape.first.pulse)], line.shape.first.picture,
                                    pulses[static_cast<int>(line.shape.second.pulse)], line.shape.second.picture,
                                    line.row));
    return lines;
}

// The buffer the generator would make, as a record with named fields.
void register_plan(py::module_ &m) {
    py::class_<Plan>(m, "GeneratorPlan", "The layout and levels of the buffer the generator makes, with its raster.")
        .def_readonly("rate_hz", &Plan::rate_hz)
        .def_readonly("samples_per_line", &Plan::samples_per_line)
        .def_property_readonly("lines", [](const Plan &p) { return p.raster.lines; })
        .def_property_readonly("fields", [](const Plan &p) { return p.raster.fields; })
        .def_property_readonly("rows", [](const Plan &p) { return p.raster.rows; })
        .def_readonly("frames", &Plan::frames)
        .def_readonly("channels", &Plan::channels)
        .def_readonly("samples", &Plan::samples)
        .def_property_readonly("cycles_per_sample",
                               [](const Plan &p) { return py::make_tuple(p.cycles_numerator, p.cycles_denominator); })
        .def_readonly("subcarrier_moved_hz", &Plan::subcarrier_moved_hz)
        .def_readonly("phase_start", &Plan::phase_start)
        .def_readonly("seam_phase_cycles", &Plan::seam_phase_cycles)
        .def_readonly("sch_degrees", &Plan::sch_degrees)
        .def_readonly("module_scale", &Plan::module_scale)
        .def_readonly("codes_per_volt", &Plan::codes_per_volt)
        .def_readonly("top_code", &Plan::top_code)
        .def_readonly("full_scale_volts", &Plan::full_scale_volts)
        .def_readonly("chroma_mid_code", &Plan::chroma_mid_code)
        .def_readonly("sync_offset", &Plan::sync_offset)
        .def_readonly("burst_start", &Plan::burst_start)
        .def_readonly("burst_end", &Plan::burst_end)
        .def_readonly("picture_start", &Plan::picture_start)
        .def_readonly("picture_end", &Plan::picture_end)
        .def_readonly("blank_code", &Plan::blank_code)
        .def_readonly("hold_gain", &Plan::hold_gain)
        .def_readonly("chroma_gain", &Plan::chroma_gain)
        .def_property_readonly("raster", [](const Plan &p) { return raster_list(p.raster); })
        .def_property_readonly("burst_blanked", [](const Plan &p) {
            py::list blanked;
            for (const auto &frame : p.raster.burst_blanked) blanked.append(py::cast(frame));
            return blanked;
        });
}

py::array_t<std::uint16_t> frames(const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> &image,
                                  const std::string &standard, const std::string &scan, std::uint32_t lines,
                                  std::uint32_t samples_per_line, std::uint64_t rate_numerator,
                                  std::uint64_t rate_denominator, std::uint32_t dac_bits, bool full_scale,
                                  const std::string &loop, const std::string &signal, const std::string &vector_path,
                                  unsigned threads, bool compensate_hold) {
    if (image.ndim() != 3 || image.shape(2) != 3) throw std::invalid_argument("the picture must be rows x columns x 3");
    const Plan p = plan_of(standard, scan, lines, samples_per_line, rate_numerator, rate_denominator, dac_bits,
                           full_scale, loop, signal, compensate_hold);
    const Picture picture{image.data(), static_cast<std::uint32_t>(image.shape(1)),
                          static_cast<std::uint32_t>(image.shape(0))};
    py::array_t<std::uint16_t> out(static_cast<py::ssize_t>(p.samples * p.channels));
    std::uint16_t *data = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        generate(p, picture, data, vector_path, threads);
    }
    return out;
}

}  // namespace

void register_standards(py::module_ &m) {
    register_plan(m);
    m.def("hold_gain", &hold_gain, py::arg("frequency_hz"), py::arg("rate_hz"),
          "What a zero-order hold DAC at rate_hz leaves of a sine at frequency_hz.");
    m.def("standards", &table_list, "The table of television standards, one dictionary a standard.");
    m.def("standard_plan", &plan_of, py::arg("standard"), py::arg("scan"), py::arg("lines"),
          py::arg("samples_per_line"), py::arg("rate_numerator"), py::arg("rate_denominator"), py::arg("dac_bits"),
          py::arg("full_scale"), py::arg("loop"), py::arg("signal"), py::kw_only(),
          py::arg("compensate_hold") = false,
          "The layout and levels of the buffer the generator would make, with its raster.");
    m.def("standard_frames", &frames, py::arg("image"), py::arg("standard"), py::arg("scan"), py::arg("lines"),
          py::arg("samples_per_line"), py::arg("rate_numerator"), py::arg("rate_denominator"), py::arg("dac_bits"),
          py::arg("full_scale"), py::arg("loop"), py::arg("signal"), py::kw_only(), py::arg("vector_path") = "",
          py::arg("threads") = 0, py::arg("compensate_hold") = false,
          "The looping buffer of DAC codes of `image` in a standard (S-Video: luma and chroma interleaved), made "
          "with the named vector path (default: the fastest this processor runs) on up to `threads` threads "
          "(0: one a core).");
    m.def("vector_paths", [] {
        py::list paths;
        for (const VectorPath &path : vector_paths()) paths.append(py::make_tuple(path.name, path.supported()));
        return paths;
    }, "The generator's compiled forms, fastest first, each with whether this processor runs it.");
}

}  // namespace rastrum
