// The table of standards as Python sees it: plain dictionaries, one a standard.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "standards/standards.h"

namespace py = pybind11;

namespace rastrum {
namespace {

py::dict figure_dict(const standards::Figure &figure) {
    py::dict d;
    d["nominal"] = figure.nominal;
    d["minus"] = figure.minus;
    d["plus"] = figure.plus;
    d["unit"] = std::string(standards::unit_name(figure.unit));
    return d;
}

py::dict standard_dict(const standards::Standard &s) {
    py::dict figures;
    for (const standards::NamedFigure &named : standards::figure_names)
        figures[py::str(std::string(named.name))] = figure_dict(s.*named.figure);
    py::dict d;
    d["name"] = std::string(s.name);
    d["title"] = std::string(s.title);
    d["colour_system"] = s.colour_system == standards::ColourSystem::ntsc ? "ntsc" : "pal";
    d["lines_per_frame"] = s.lines_per_frame;
    d["fields_per_frame"] = s.fields_per_frame;
    d["colour_fields"] = s.colour_fields;
    d["setup"] = s.setup;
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

py::list table() {
    py::list entries;
    for (const standards::Standard &s : standards::table) entries.append(standard_dict(s));
    return entries;
}

}  // namespace

void register_standards(py::module_ &m) {
    m.def("standards", &table, "The table of television standards, one dictionary a standard.");
}

}  // namespace rastrum
