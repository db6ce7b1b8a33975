// The class Encoder as Python sees it: declarations only, the work is in the
// core (src/encoder, src/output).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "encoder/encoder.h"
#include "encoder/frame_constants.h"
#include "encoder_instance.h"
#include "image_buffer.h"
#include "output/c_header.h"
#include "output/numpy_export.h"
#include "register.h"

namespace py = pybind11;

namespace rastrum {
namespace {

std::unique_ptr<Encoder> construct(const py::array &image, std::uint32_t dac_bits,
                                   double dac_frequency_hz) {
    return encoder_from(image, dac_bits, dac_frequency_hz);
}

}  // namespace

void register_encoder(py::module_ &m) {
    py::class_<Encoder>(m, "Encoder")
        .def(py::init(&construct), py::arg("image"), py::arg("dac_bits") = default_dac_bits,
             py::arg("dac_frequency_hz") = default_dac_frequency_hz)
        .def("encode", [](EncoderInstance self) { self->encode(); })
        .def("save_as_c_header", [](EncoderInstance self, const std::string &path) {
            // The outcome is reported on the console only.
            static_cast<void>(save_as_c_header(self->framebuffer.get(), self->sample_count(), path));
        })
        .def("get_samples_per_line", [](EncoderInstance self) { return self->get_samples_per_line(); })
        .def("get_ntsc_total_lines", [](EncoderInstance self) { return self->get_ntsc_total_lines(); })
        .def("get_framebuffer", [](EncoderInstance self) { return framebuffer_array(*self); });
}

}  // namespace rastrum
