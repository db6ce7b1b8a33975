// rastrum_tools._frames: the chip layouts and the line-table form, declared.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "output/chip_layouts.h"
#include "output/line_table.h"

namespace py = pybind11;

namespace rastrum {
namespace {

using Frame = py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast>;
using Layout = std::vector<std::uint8_t> (*)(const std::uint16_t *, std::size_t);

py::bytes as_bytes(const std::vector<std::uint8_t> &data) {
    return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
}

template <Layout layout>
py::bytes laid_out(const Frame &frame) {
    return as_bytes(layout(frame.data(), static_cast<std::size_t>(frame.size())));
}

py::array_t<std::uint16_t> array_of(const std::vector<std::uint16_t> &values) {
    return py::array_t<std::uint16_t>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::dict line_table(const Frame &frame, std::uint32_t samples_per_line, std::uint32_t lines,
                    std::uint32_t split_step) {
    if (static_cast<std::size_t>(frame.size()) != static_cast<std::size_t>(samples_per_line) * lines)
        throw std::invalid_argument("the frame is not lines * samples_per_line codes");
    const LineTable table = make_line_table(frame.data(), samples_per_line, lines, split_step);
    py::dict out;
    out["split"] = table.split;
    out["heads"] = array_of(table.heads);
    out["tails"] = array_of(table.tails);
    out["head_of_line"] = array_of(table.head_of_line);
    out["tail_of_line"] = array_of(table.tail_of_line);
    return out;
}

}  // namespace

void register_boards(py::module_ &m) {
    m.def("one_byte_a_sample", &laid_out<one_byte_a_sample>, py::arg("frame"),
          "One byte a sample (codes up to 255).");
    m.def("little_endian_halfwords", &laid_out<little_endian_halfwords>, py::arg("frame"),
          "One little-endian 16-bit word a sample, the code right-aligned.");
    m.def("esp32_i2s_dac_words", &laid_out<esp32_i2s_dac_words>, py::arg("frame"),
          "The ESP32 I2S DAC words: code << 8, sample n at half-word n ^ 1.");
    m.def("line_table", &line_table, py::arg("frame"), py::arg("samples_per_line"), py::arg("lines"),
          py::arg("split_step"),
          "The frame's distinct heads and tails, cut where they store the fewest codes,\n"
          "and which of each every line plays (keys split, heads, tails, head_of_line, tail_of_line).");
}

}  // namespace rastrum
