#include "numpy_export.h"

#include <cstring>

namespace rastrum {

pybind11::array_t<std::uint16_t> framebuffer_array(const Encoder &encoder) {
    const std::uint32_t count = encoder.sample_count();
    // NumPy allocates uncleared memory; the one block copy overwrites it all.
    pybind11::array_t<std::uint16_t> array(static_cast<pybind11::ssize_t>(count));
    std::memcpy(array.mutable_data(), encoder.framebuffer.get(),
                std::size_t{count} * static_cast<std::size_t>(array.itemsize()));
    return array;
}

}  // namespace rastrum
