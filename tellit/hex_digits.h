// The value of every byte as a hexadecimal digit, for the item interpreter
// and for the writer pairs' runs of -X lines alike.
#pragma once

#include <cstddef>

namespace tellit {

namespace hex_digits_detail {
struct values {
    signed char of[256];
};
constexpr values make_values() {
    values t{};
    for (int c = 0; c < 256; ++c)
        t.of[c] = -1;
    for (int v = 0; v < 10; ++v)
        t.of['0' + v] = static_cast<signed char>(v);
    for (int v = 0; v < 6; ++v) {
        t.of['a' + v] = static_cast<signed char>(10 + v);
        t.of['A' + v] = static_cast<signed char>(10 + v);
    }
    return t;
}
inline constexpr values table = make_values();
} // namespace hex_digits_detail

// 0 to 15 for 0-9, a-f and A-F; -1 for any other byte.
inline int hex_value(char c) { return hex_digits_detail::table.of[static_cast<unsigned char>(c)]; }

// The portable form of hex_vectors' decode (hex_vectors.h), from in[from]
// on, from even: pair by pair.
inline std::size_t decode_digits(const char* in, std::size_t n, char* out, std::size_t from) {
    std::size_t i = from;
    for (; i + 2 <= n; i += 2) {
        const int hi = hex_value(in[i]);
        if (hi < 0)
            return i;
        const int lo = hex_value(in[i + 1]);
        if (lo < 0)
            return i + 1;
        out[i / 2] = static_cast<char>(hi << 4 | lo);
    }
    return i < n && hex_value(in[i]) >= 0 ? i + 1 : i;
}

} // namespace tellit
