// rastrum_tools._frames: frames with a chosen subcarrier placement, and the C
// header writer for any frame.  The rastrum module itself stays as it is.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "encoder/encoder.h"
#include "module/image_buffer.h"
#include "output/c_header.h"

namespace py = pybind11;

namespace rastrum {
void register_standards(py::module_ &m);
void register_boards(py::module_ &m);
namespace {

Subcarrier subcarrier_named(const std::string &name) {
    if (name == "line-locked") return Subcarrier::line_locked;
    if (name == "continuous") return Subcarrier::continuous;
    throw std::invalid_argument("subcarrier must be 'line-locked' or 'continuous', not '" + name + "'");
}

py::array_t<std::uint16_t> synthesize(const py::array &image, std::uint32_t dac_bits, double dac_frequency_hz,
                                      const std::string &subcarrier) {
    const Subcarrier mode = subcarrier_named(subcarrier);
    const std::unique_ptr<Encoder> encoder = encoder_from(image, dac_bits, dac_frequency_hz);
    py::array_t<std::uint16_t> frame(static_cast<py::ssize_t>(encoder->sample_count()));
    encoder->synthesize(mode, best_pixel_loop().encode_row, frame.mutable_data());
    return frame;
}

bool write_header(const py::array_t<std::uint16_t, py::array::c_style> &frame, const std::string &path) {
    if (frame.ndim() != 1 || frame.size() > static_cast<py::ssize_t>(UINT32_MAX))
        throw std::invalid_argument("frame must be one-dimensional with fewer than 2^32 codes");
    return save_as_c_header(frame.data(), static_cast<std::uint32_t>(frame.size()), path);
}

}  // namespace
}  // namespace rastrum

PYBIND11_MODULE(_frames, m) {
    rastrum::register_standards(m);
    rastrum::register_boards(m);
    m.def("synthesize", &rastrum::synthesize, py::arg("image"), py::arg("dac_bits") = 8u,
          py::arg("dac_frequency_hz") = 14318000.0, py::arg("subcarrier") = "line-locked",
          "The frame of `image` as Encoder.encode writes it ('line-locked') or with the\n"
          "subcarrier running on through the frame ('continuous').");
    m.def("write_header", &rastrum::write_header, py::arg("frame"), py::arg("path"),
          "Writes `frame` as the C header that Encoder.save_as_c_header writes, with its\n"
          "console line; returns whether the header was saved.");
}
