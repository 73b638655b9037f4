// Hex digits by the processor's vector instructions, where it has them; the
// portable forms (hex_digits.h) take what the vectors leave.
#pragma once

#include "hex_digits.h"
#include "vector_level.h"

#include <cstddef>

namespace tellit_platform {

struct hex_vectors {
    // Writes the lowercase digits of the first bytes of in (two each, the
    // high one first) to out and returns how many bytes it encoded, at most
    // n; the caller encodes the rest.
    std::size_t (*encode)(const unsigned char* in, std::size_t n, char* out);
    // Decodes the digit pairs among the n bytes at in into out, up to the
    // first byte that is no digit (0-9, a-f, A-F), and returns its offset,
    // or n: the count of leading digits, whose pairs out then holds (an
    // odd last digit makes none). May write anything up to out + n / 2.
    std::size_t (*decode)(const char* in, std::size_t n, char* out);
    // As encode, but a newline byte gets the digits of a space: lines joined
    // by spaces as they are encoded.
    std::size_t (*encode_joined)(const unsigned char* in, std::size_t n, char* out);
};

// The portable forms: encode nothing, decode pair by pair.
namespace portable_hex {
inline std::size_t encoded(const unsigned char*, std::size_t, char*) { return 0; }
inline std::size_t decoded(const char* in, std::size_t n, char* out) {
    return tellit::decode_digits(in, n, out, 0);
}
} // namespace portable_hex
inline constexpr hex_vectors portable_hex_vectors{portable_hex::encoded, portable_hex::decoded,
                                                  portable_hex::encoded};

// The forms of the given level, or of the highest below it that this
// processor runs; hex_vectors_here() gives the fastest.
hex_vectors hex_vectors_for(vector_level most);
inline hex_vectors hex_vectors_here() { return hex_vectors_for(vector_level::avx2); }

} // namespace tellit_platform
