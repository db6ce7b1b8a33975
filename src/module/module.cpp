// Entry point of the rastrum extension module.
#include <pybind11/pybind11.h>

#include "register.h"

PYBIND11_MODULE(rastrum, m) { rastrum::register_encoder(m); }
