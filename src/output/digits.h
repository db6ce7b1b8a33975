#pragma once

// Decimal text of whole numbers written straight into a caller's buffer, for
// every writer of C header text: a frame's codes are almost all below 10000,
// and those take one table look-up instead of a division a digit.

#include <charconv>
#include <cstdint>
#include <cstring>

namespace rastrum {

// The most characters write_decimal writes: a sign and twenty digits.
constexpr std::size_t max_decimal_chars = 21;

// 0 to 9999 as text, four characters each (left-aligned), and each one's length.
struct SmallDecimals {
    char text[10000][4];
    std::uint8_t length[10000];
};
extern const SmallDecimals small_decimals;

// Writes `value` at `out` (room for max_decimal_chars) and returns the end.
inline char *write_decimal(char *out, std::uint64_t value) {
    if (value >= 10000) return std::to_chars(out, out + max_decimal_chars, value).ptr;
    std::memcpy(out, small_decimals.text[value], 4);
    return out + small_decimals.length[value];
}

inline char *write_decimal(char *out, std::int64_t value) {
    if (value >= 0) return write_decimal(out, static_cast<std::uint64_t>(value));
    *out++ = '-';
    // The magnitude in unsigned arithmetic: -INT64_MIN has no int64_t.
    return write_decimal(out, 0 - static_cast<std::uint64_t>(value));
}

inline char *write_decimal(char *out, std::uint32_t value) {
    return write_decimal(out, static_cast<std::uint64_t>(value));
}

inline char *write_decimal(char *out, std::uint16_t value) {
    return write_decimal(out, static_cast<std::uint64_t>(value));
}

}  // namespace rastrum
