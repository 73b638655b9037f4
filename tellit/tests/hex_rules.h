// The hex rules byte by byte, as the tests' reference: lowercase pairs out,
// pairs of either case in, up to the first byte that is no digit.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace hex_rules {

inline int value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::string encoded(const std::string& bytes) {
    static constexpr char lower[] = "0123456789abcdef";
    std::string d;
    for (const char c : bytes) {
        d += lower[static_cast<unsigned char>(c) >> 4];
        d += lower[static_cast<unsigned char>(c) & 15];
    }
    return d;
}

// The bytes of the complete pairs from `from` up to the first byte that is
// no digit, and whether that byte was the end (or a lone last digit).
struct decoding {
    std::string bytes;
    bool ok;
};

inline decoding decoded(const std::string& digits, std::size_t from = 0) {
    decoding r{"", true};
    std::size_t i = from;
    for (; i + 1 < digits.size(); i += 2) {
        const int hi = value(digits[i]), lo = value(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            r.ok = false;
            return r;
        }
        r.bytes += static_cast<char>(hi << 4 | lo);
    }
    r.ok = i == digits.size() || value(digits[i]) >= 0;
    return r;
}

// Digits of both cases.
inline std::string random_digits(std::mt19937& gen, std::size_t n) {
    static constexpr char both[] = "0123456789abcdefABCDEF";
    std::string s(n, '0');
    for (auto& c : s)
        c = both[gen() % 22];
    return s;
}

} // namespace hex_rules
