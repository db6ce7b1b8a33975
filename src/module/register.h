#pragma once

#include <pybind11/pybind11.h>

namespace rastrum {

// Defines the class Encoder and its methods in `m`.
void register_encoder(pybind11::module_ &m);

}  // namespace rastrum
