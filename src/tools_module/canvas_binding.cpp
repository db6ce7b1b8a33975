// The live canvas's renderer on the host: the player core's
// rastrum_render_line over every line of the loop, and the generator's burst
// envelope that the canvas's tables are built from.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "player/canvas/rastrum_canvas.h"
#include "standards/generator.h"

namespace py = pybind11;

namespace rastrum {
namespace {

using namespace standards;

template <typename T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

std::uint32_t field(const py::dict &geometry, const char *name) { return geometry[name].cast<std::uint32_t>(); }

void need(bool condition, const std::string &what) {
    if (!condition) throw std::invalid_argument("canvas tables: " + what);
}

// Every line of the loop, in the chip's layout, as the board renders it.
py::array render_loop(const py::dict &geometry, const py::array &templates, const py::array &bursts,
                      const py::array &pixels, const Array<std::uint8_t> &template_of_line,
                      const Array<std::uint8_t> &flags_of_line, const Array<std::int16_t> &row_of_line,
                      const Array<std::uint8_t> &framebuffer) {
    rastrum_canvas c{};
    c.samples_per_line = field(geometry, "samples_per_line");
    c.lines = field(geometry, "lines");
    c.sequence_lines = field(geometry, "sequence_lines");
    c.width = field(geometry, "width");
    c.height = field(geometry, "height");
    c.pitch = field(geometry, "pitch");
    c.picture_first = field(geometry, "picture_first");
    c.burst_first = field(geometry, "burst_first");
    c.burst_samples = field(geometry, "burst_samples");
    c.phase_bits = field(geometry, "phase_bits");
    c.palette_size = field(geometry, "palette_size");
    c.code_bytes = field(geometry, "code_bytes");
    c.line_phase_step = field(geometry, "line_phase_step");
    c.burst_phase = field(geometry, "burst_phase");
    c.picture_phase = field(geometry, "picture_phase");
    c.pixel_phase_step = field(geometry, "pixel_phase_step");
    // The core trusts its tables; the host checks them once, here.
    const std::size_t bytes = c.code_bytes, steps = std::size_t{1} << c.phase_bits;
    need(bytes == 1 || bytes == 2, "codes are 1 or 2 bytes");
    need(c.phase_bits >= 1 && c.phase_bits <= 16, "1 to 16 phase bits");
    need(c.sequence_lines > 0 && template_of_line.size() == c.sequence_lines &&
             flags_of_line.size() == c.sequence_lines && row_of_line.size() == c.sequence_lines,
         "one template, flag and row a line of the sequence");
    need(c.burst_first + c.burst_samples <= c.picture_first &&
             c.picture_first + std::uint64_t{c.width} * c.pitch <= c.samples_per_line,
         "burst before the picture, both within the line");
    for (const py::array *codes : {&templates, &bursts, &pixels})
        need((codes->flags() & py::array::c_style) && static_cast<std::size_t>(codes->itemsize()) == bytes,
             "contiguous arrays of code_bytes a code");
    const std::size_t switches = static_cast<std::size_t>(bursts.nbytes()) / (steps * c.burst_samples * bytes);
    need(switches >= 1 && static_cast<std::size_t>(bursts.nbytes()) == switches * steps * c.burst_samples * bytes &&
             static_cast<std::size_t>(pixels.nbytes()) == switches * c.palette_size * steps * c.pitch * bytes,
         "bursts and pixels for every step, colour and V-switch");
    const std::size_t kinds = static_cast<std::size_t>(templates.nbytes()) / rastrum_canvas_template_bytes(&c);
    for (py::ssize_t k = 0; k < template_of_line.size(); ++k) {
        need(template_of_line.data()[k] < kinds, "a template for every line");
        need(flags_of_line.data()[k] < 2 * switches, "V-switch only with switched tables");
        need(row_of_line.data()[k] < static_cast<std::int32_t>(c.height), "rows within the framebuffer");
    }
    need(framebuffer.ndim() == 2 && framebuffer.shape(0) == c.height && framebuffer.shape(1) == c.width,
         "a framebuffer of height x width");
    for (py::ssize_t i = 0; i < framebuffer.size(); ++i)
        need(framebuffer.data()[i] < c.palette_size, "framebuffer indices within the palette");
    c.templates = templates.data();
    c.bursts = bursts.data();
    c.pixels = pixels.data();
    c.template_of_line = template_of_line.data();
    c.flags_of_line = flags_of_line.data();
    c.row_of_line = row_of_line.data();

    const py::ssize_t samples = static_cast<py::ssize_t>(std::uint64_t{c.lines} * c.samples_per_line);
    py::array out = bytes == 1 ? py::array(py::dtype::of<std::uint8_t>(), samples)
                               : py::array(py::dtype::of<std::uint16_t>(), samples);
    auto *to = static_cast<std::uint8_t *>(out.mutable_data());
    const std::uint8_t *indices = framebuffer.data();
    {
        py::gil_scoped_release unlocked;
        const std::uint32_t line_bytes = rastrum_canvas_line_bytes(&c);
        for (std::uint32_t line = 0; line < c.lines; ++line)
            rastrum_render_line(&c, line, indices, to + std::size_t{line} * line_bytes);
    }
    return out;
}

py::tuple envelope(const std::string &standard, const std::string &scan, std::uint32_t lines,
                   std::uint32_t samples_per_line, std::uint64_t rate_numerator, std::uint64_t rate_denominator,
                   std::uint32_t dac_bits) {
    const Plan p = plan({&standard_named(standard), scan_named(scan), lines, samples_per_line, rate_numerator,
                         rate_denominator, dac_bits, false, Loop::frame, Signal::composite});
    const BurstEnvelope e = burst_envelope(p);
    return py::make_tuple(e.first, py::array_t<float>(static_cast<py::ssize_t>(e.values.size()), e.values.data()));
}

}  // namespace

void register_canvas(py::module_ &m) {
    m.attr("CANVAS_BURST") = RASTRUM_CANVAS_BURST;
    m.attr("CANVAS_SWITCHED") = RASTRUM_CANVAS_SWITCHED;
    m.def("render_canvas", &render_loop, py::arg("geometry"), py::arg("templates"), py::arg("bursts"),
          py::arg("pixels"), py::arg("template_of_line"), py::arg("flags_of_line"), py::arg("row_of_line"),
          py::arg("framebuffer"),
          "Every line of the canvas's loop as rastrum_render_line writes it, in the chip's layout.");
    m.def("burst_envelope", &envelope, py::arg("standard"), py::arg("scan"), py::arg("lines"),
          py::arg("samples_per_line"), py::arg("rate_numerator"), py::arg("rate_denominator"), py::arg("dac_bits"),
          "(first sample, envelope 0 to 1) of the burst the generator puts on a line at these settings.");
}

}  // namespace rastrum
