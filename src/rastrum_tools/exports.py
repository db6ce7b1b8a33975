"""Frame exports beside the module's own C header: a compact header for
small flash, raw little-endian bytes, and NumPy's .npy."""

import numpy as np

VALUES_PER_ROW = 32


def code_type(dac_bits):
    """The narrowest unsigned type that holds every code at this resolution."""
    return np.uint8 if dac_bits <= 8 else np.uint16


def compact_header(frame, samples_per_line, lines, dac_bits, rate_hz):
    """C/C++ header text: a const array (kept in flash) of the narrowest type."""
    dtype = code_type(dac_bits)
    c_type = "uint8_t" if dtype is np.uint8 else "uint16_t"
    codes = frame.astype(dtype).tolist()
    rows = []
    for start in range(0, len(codes), VALUES_PER_ROW):
        rows.append(",".join(map(str, codes[start:start + VALUES_PER_ROW])))
    return (
        "// NTSC frame for a DAC: one code per sample period, line after line.\n"
        "#ifndef RASTRUM_FRAME_H\n#define RASTRUM_FRAME_H\n\n#include <stdint.h>\n\n"
        f"#define RASTRUM_SAMPLES_PER_LINE {samples_per_line}u\n"
        f"#define RASTRUM_LINES {lines}u\n"
        f"#define RASTRUM_DAC_RATE_HZ {int(round(rate_hz))}u\n"
        f"#define RASTRUM_DAC_BITS {dac_bits}u\n\n"
        f"static const uint32_t frame_data_len = {len(codes)}u;\n"
        f"static const {c_type} frame_data[{len(codes)}] = {{\n"
        + ",\n".join(rows) + "\n};\n\n#endif\n")


def raw_bytes(frame, dac_bits):
    return frame.astype(np.dtype(code_type(dac_bits)).newbyteorder("<")).tobytes()
