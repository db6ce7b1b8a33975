// The picture as the buffer protocol reports it, for constructing an Encoder.
#pragma once

#include <pybind11/numpy.h>

#include <memory>

#include "encoder/encoder.h"

namespace rastrum {

// Requests the array's buffer (read-only, with strides and format), holds it
// while the Encoder is constructed and releases it on every way out.
template <typename... Args>
std::unique_ptr<Encoder> encoder_from(const pybind11::array &image, Args... args) {
    const pybind11::buffer_info buffer = image.request();
    const ImageView view{buffer.ptr, buffer.ndim, buffer.shape.data(), buffer.strides.data(),
                         buffer.itemsize};
    return std::make_unique<Encoder>(view, args...);
}

}  // namespace rastrum
