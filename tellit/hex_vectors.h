// Hex digits, and the scan for whole lines (line_scan.h), by the
// processor's vector instructions, where it has them. The
// build picks the file for the processor (hex_vectors_x86.cpp, else
// hex_vectors_none.cpp); the best variant is chosen once, at run time.
#pragma once

#include <cstddef>

namespace tellit_platform {

struct hex_vectors {
    // Writes the lowercase digits of the first bytes of in (two each, the
    // high one first) to out and returns how many bytes it encoded, at most
    // n; the caller encodes the rest. (The forms of level none encode
    // nothing; their decode and whole_lines are the portable forms.)
    std::size_t (*encode)(const unsigned char* in, std::size_t n, char* out);
    // Decodes the digit pairs among the n bytes at in into out, up to the
    // first byte that is no digit (0-9, a-f, A-F), and returns its offset,
    // or n: the count of leading digits, whose pairs out then holds (an
    // odd last digit makes none). May write anything up to out + n / 2.
    std::size_t (*decode)(const char* in, std::size_t n, char* out);
    // As encode, but a newline byte gets the digits of a space: lines joined
    // by spaces as they are encoded.
    std::size_t (*encode_joined)(const unsigned char* in, std::size_t n, char* out);
    // The length of the whole lines at the front of the n bytes at p that
    // go as a run under stops (line_stops), 0 or just after a newline; where
    // joined is not null, the bytes of those lines are put there at the
    // same offsets, each newline as a space, and anything up to n may be
    // written there. One pass: the vector forms take blocks of 64 bytes,
    // the portable form the rest.
    std::size_t (*whole_lines)(const char* p, std::size_t n, unsigned stops, char* joined);
    // The scan for -X lines, which decodes as it goes: the digit pairs of
    // the whole lines at the front of the n bytes at p, each line by itself
    // (an odd last digit dropped), into out; made is set to the bytes they
    // make. Returns the bytes of those lines: they end before the first
    // line that is not digits and a newline within item_bytes (a dash, a
    // NUL or any other byte, a longer line, the last line begun). May write
    // anything up to out + n / 2.
    std::size_t (*decode_lines)(const char* p, std::size_t n, char* out, std::size_t& made);
};

enum class hex_level { none, sse2, avx2 };

// The variants of the given level, or of the highest below it that this
// processor runs; those of none take nothing. hex_vectors_here() gives the
// fastest.
hex_vectors hex_vectors_for(hex_level most);
inline hex_vectors hex_vectors_here() { return hex_vectors_for(hex_level::avx2); }

} // namespace tellit_platform
