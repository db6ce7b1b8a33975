#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

#include "encoder/encoder.h"

namespace rastrum {

// A new, owning, one-dimensional uint16 array holding a copy of the frame.
pybind11::array_t<std::uint16_t> framebuffer_array(const Encoder &encoder);

}  // namespace rastrum
