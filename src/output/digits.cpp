#include "output/digits.h"

namespace rastrum {
namespace {

constexpr SmallDecimals make_small_decimals() {
    SmallDecimals table{};
    for (unsigned value = 0; value < 10000; ++value) {
        char reversed[4] = {};
        unsigned length = 0;
        for (unsigned rest = value; length == 0 || rest != 0; rest /= 10)
            reversed[length++] = static_cast<char>('0' + rest % 10);
        for (unsigned k = 0; k < length; ++k) table.text[value][k] = reversed[length - 1 - k];
        table.length[value] = static_cast<std::uint8_t>(length);
    }
    return table;
}

}  // namespace

// Formed by the compiler: nothing to build at load time or on first use.
constexpr SmallDecimals small_decimals = make_small_decimals();

}  // namespace rastrum
