// Hex digits by the processor's vector instructions, where it has them. The
// build picks the file for the processor (hex_vectors_x86.cpp, else
// hex_vectors_none.cpp); the best variant is chosen once, at run time.
#pragma once

#include <cstddef>

namespace tellit_platform {

struct hex_vectors {
    // Writes the lowercase digits of the first bytes of in (two each, the
    // high one first) to out and returns how many bytes it encoded, at most
    // n; the caller encodes the rest.
    std::size_t (*encode)(const unsigned char* in, std::size_t n, char* out);
    // Decodes the first digit pairs of the n digits at in into out, in blocks
    // of 16 digits or more, and returns how many digits it took, an even
    // number. It stops before a block that holds anything but 0-9, a-f and
    // A-F; the caller decodes the rest, finds that byte and the end.
    std::size_t (*decode)(const char* in, std::size_t n, char* out);
    // As encode, but a newline byte gets the digits of a space: lines joined
    // by spaces as they are encoded.
    std::size_t (*encode_joined)(const unsigned char* in, std::size_t n, char* out);
};

enum class hex_level { none, sse2, avx2 };

// The variants of the given level, or of the highest below it that this
// processor runs; those of none take nothing. hex_vectors_here() gives the
// fastest.
hex_vectors hex_vectors_for(hex_level most);
inline hex_vectors hex_vectors_here() { return hex_vectors_for(hex_level::avx2); }

} // namespace tellit_platform
