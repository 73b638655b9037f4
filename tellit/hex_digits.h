// Hex digits byte by byte: the value of every byte as a digit, and the two
// digits of every byte. These are the portable forms of the vector kernels
// (hex_vectors.h), which take the bulk and leave the rest to them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Both digits of every byte as one 16-bit unit, laid out so that storing
// it puts the high digit first: a run costs one lookup per byte and one store
// per four bytes.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
constexpr bool little = std::endian::native == std::endian::little;
struct pairs_table {
    std::uint16_t of[256];
};
constexpr pairs_table make_pairs() {
    constexpr char hex[] = "0123456789abcdef";
    pairs_table t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned hi = static_cast<unsigned char>(hex[b >> 4]);
        const unsigned lo = static_cast<unsigned char>(hex[b & 0xFu]);
        t.of[b] = static_cast<std::uint16_t>(little ? hi | lo << 8 : hi << 8 | lo);
    }
    return t;
}
inline constexpr pairs_table pairs = make_pairs();

// The digits of four bytes, in the order they are stored.
inline std::uint64_t four_pairs(const unsigned char* b) {
    const std::uint64_t p0 = pairs.of[b[0]], p1 = pairs.of[b[1]];
    const std::uint64_t p2 = pairs.of[b[2]], p3 = pairs.of[b[3]];
    return little ? p0 | p1 << 16 | p2 << 32 | p3 << 48 : p0 << 48 | p1 << 32 | p2 << 16 | p3;
}
} // namespace hex_digits_detail

// 0 to 15 for 0-9, a-f and A-F; -1 for any other byte.
inline int hex_value(char c) { return hex_digits_detail::table.of[static_cast<unsigned char>(c)]; }

// The two lowercase digits of byte b at out, the high one first.
inline void put_pair(unsigned char b, char* out) {
    std::memcpy(out, &hex_digits_detail::pairs.of[b], 2);
}

// The digits of the n bytes at in from in[from] on into out, two a byte.
inline void encode_digits(const unsigned char* in, std::size_t n, char* out, std::size_t from) {
    std::size_t i = from;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t d = hex_digits_detail::four_pairs(in + i);
        std::memcpy(out + 2 * i, &d, sizeof d);
    }
    for (; i < n; ++i)
        put_pair(in[i], out + 2 * i);
}

// As encode_digits, a newline byte getting the digits of a space: lines
// joined by spaces as they are encoded.
inline void encode_joined_digits(const unsigned char* in, std::size_t n, char* out,
                                 std::size_t from) {
    for (std::size_t i = from; i < n; ++i)
        put_pair(in[i] == '\n' ? static_cast<unsigned char>(' ') : in[i], out + 2 * i);
}

// The portable form of hex_vectors' decode, from in[from] on, from even:
// pair by pair.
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
