#include "output/board_headers.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "output/digits.h"

namespace rastrum {
namespace {

// Values a row: the compact header's rows are longer, as nothing indents them.
constexpr std::size_t compact_row = 32, board_row = 24;

template <class Number>
void append_number(std::string &out, Number value) {
    char digits[max_decimal_chars];
    out.append(digits, write_decimal(digits, value));
}

// The values, `per_row` a row: commas between values, `separator` between
// rows; formed a block at a time on the stack, then appended.
template <class Values>
void append_rows(std::string &out, const Values &codes, std::size_t per_row, std::string_view separator) {
    out.reserve(out.size() + codes.count * 5);
    char block[1 << 14];
    const std::size_t piece = separator.size() + max_decimal_chars;
    char *end = block;
    // Counted down rather than found by a division a value.
    std::size_t left_in_row = per_row;
    for (std::size_t n = 0; n < codes.count; ++n) {
        if (static_cast<std::size_t>(block + sizeof block - end) < piece) {
            out.append(block, end);
            end = block;
        }
        if (n) {
            if (--left_in_row) {
                *end++ = ',';
            } else {
                end = std::copy(separator.begin(), separator.end(), end);
                left_in_row = per_row;
            }
        }
        end = write_decimal(end, codes.values[n]);
    }
    out.append(block, end);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

template <class Values>
void append_c_array(std::string &out, const std::string &c_type, const std::string &symbol, const Values &codes,
                    const char *attribute = "") {
    out += "static const " + c_type + " " + symbol + "[";
    append_number(out, std::max<std::size_t>(codes.count, 1));
    out += std::string("]") + attribute + " = {\n    ";
    if (codes.count)
        append_rows(out, codes, board_row, ",\n    ");
    else
        out += "0";
    out += "\n};\n";
}

// The guard, <stdint.h> and the macros; the body follows, then the guard's end.
std::string board_header_start(const std::string &symbol, const std::string &title, const Macros &macros) {
    const std::string guard = upper(symbol) + "_H";
    std::string out = "// " + title + "\n#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n";
    for (const auto &[name, value] : macros) out += "#define " + name + " " + value + "\n";
    out += "\n";
    return out;
}

const char *header_end = "\n#endif\n";
const char *word_aligned = " __attribute__((aligned(4)))";

}  // namespace

std::string compact_header(const CompactFrame &frame, Codes codes) {
    const std::string macro = upper(frame.name);
    const auto number = [](std::uint64_t value) { return std::to_string(value) + "u"; };
    std::string out = frame.channels == 1
                          ? "// Composite video frame for a DAC: one code per sample period, line after line.\n"
                          : "// S-Video frame for two DACs: luma then chroma, two codes per sample period, "
                            "line after line.\n";
    out += "#ifndef " + macro + "_H\n#define " + macro + "_H\n\n#include <stdint.h>\n\n";
    out += "#define " + macro + "_SAMPLES_PER_LINE " + number(frame.samples_per_line) + "\n";
    out += "#define " + macro + "_LINES " + number(frame.lines) + "\n";
    out += "#define " + macro + "_DAC_RATE_HZ " + number(frame.rate_hz) + "\n";
    out += "#define " + macro + "_DAC_BITS " + number(frame.dac_bits) + "\n";
    out += "#define " + macro + "_TOP_CODE_MV " + number(frame.top_code_mv) + "  /* into 75 ohm */\n";
    out += "#define " + macro + "_CHANNELS " + number(frame.channels) + "\n\n";
    out += "static const uint32_t " + frame.name + "_len = " + number(codes.count) + ";\n";
    out += std::string("static const ") + (frame.dac_bits <= 8 ? "uint8_t " : "uint16_t ") + frame.name + "[" +
           std::to_string(codes.count) + "] = {\n";
    append_rows(out, codes, compact_row, ",\n");
    out += "\n};\n";
    out += header_end;
    return out;
}

std::string board_frame_header(const std::string &symbol, const std::string &title, const Macros &macros,
                               const std::string &c_type, Codes words) {
    std::string out = board_header_start(symbol, title, macros);
    append_c_array(out, c_type, symbol, words, word_aligned);
    out += header_end;
    return out;
}

std::string line_table_header(const std::string &symbol, const std::string &title, const Macros &macros,
                              const LineTableShape &shape, Codes heads, Codes tails, Codes head_of_line,
                              Codes tail_of_line) {
    const std::string code_type = shape.code_bytes == 1 ? "uint8_t" : "uint16_t";
    std::string out = board_header_start(symbol, title, macros);
    out += "#include \"rastrum_player.h\"\n\n";
    append_c_array(out, code_type, symbol + "_heads", heads);
    append_c_array(out, code_type, symbol + "_tails", tails);
    append_c_array(out, "uint16_t", symbol + "_head_of_line", head_of_line);
    append_c_array(out, "uint16_t", symbol + "_tail_of_line", tail_of_line);
    out += "static const rastrum_line_table " + symbol + " = {\n    " + std::to_string(shape.samples_per_line) +
           "u, " + std::to_string(shape.lines) + "u, " + std::to_string(shape.split) + "u, " +
           std::to_string(shape.code_bytes) + "u,\n    " + symbol + "_heads, " + symbol + "_tails, " + symbol +
           "_head_of_line, " + symbol + "_tail_of_line\n};\n";
    out += header_end;
    return out;
}

std::string tables_header(const std::string &symbol, const std::string &title, const Macros &macros,
                          const std::string &preamble, const std::vector<Table> &tables, const std::string &trailer) {
    std::string out = board_header_start(symbol, title, macros) + preamble;
    for (const Table &table : tables)
        append_c_array(out, table.c_type, table.symbol, table, table.word_aligned ? word_aligned : "");
    out += trailer;
    out += header_end;
    return out;
}

}  // namespace rastrum
