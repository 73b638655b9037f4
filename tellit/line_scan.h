// The scan of a line source's bytes for whole lines that go out as a run:
// lines that the standard read-a-line would give as one item each, and
// that are no option and hold no NUL where those matter. The portable forms
// here go a line at a time; the vector forms (line_scan_x86.cpp) take the
// bulk a block at a time and leave the edges to them.
#pragma once

#include "hex_digits.h"
#include "vector_level.h"

#include <cstddef>
#include <cstring>

namespace tellit_platform {

// What else ends a run besides a line that is no whole item.
enum line_stops : unsigned {
    stop_at_dash = 1, // a line that begins with a dash (an option)
    stop_at_nul = 2,  // a line that holds a NUL (its item ends there)
};

// The bytes of a line through its newline that go as one item: the read's
// limit for a buffer of 1000 bytes.
constexpr std::size_t item_bytes = 999;

// The end of the line that starts at at among the n bytes at p, just after
// its newline, where it can go in a run; at itself where it cannot. Where
// joined is not null, the line's bytes are put there at the same offset,
// its newline as a space (joined may be p).
inline std::size_t next_whole_line(const char* p, std::size_t n, std::size_t at, unsigned stops,
                                   char* joined) {
    if (at == n || ((stops & stop_at_dash) != 0 && p[at] == '-'))
        return at;
    const std::size_t most = n - at < item_bytes ? n - at : item_bytes;
    const void* nl = std::memchr(p + at, '\n', most);
    if (nl == nullptr)
        return at;
    const auto k = static_cast<std::size_t>(static_cast<const char*>(nl) - (p + at));
    if ((stops & stop_at_nul) != 0 && std::memchr(p + at, '\0', k) != nullptr)
        return at;
    if (joined != nullptr) {
        if (joined != p)
            std::memcpy(joined + at, p + at, k);
        joined[at + k] = ' ';
    }
    return at + k + 1;
}

// The whole lines from at on, one at a time.
inline std::size_t whole_lines_from(const char* p, std::size_t n, std::size_t at, unsigned stops,
                                    char* joined) {
    for (std::size_t next; (next = next_whole_line(p, n, at, stops, joined)) != at;)
        at = next;
    return at;
}

// The portable form of line_scans' decoded, a line at a time by the given
// decode.
template <std::size_t (*decode)(const char*, std::size_t, char*)>
std::size_t decode_lines_by(const char* p, std::size_t n, char* out, std::size_t& made) {
    std::size_t at = 0;
    std::size_t bytes = 0;
    while (at < n) {
        const std::size_t k = decode(p + at, n - at, out + bytes);
        if (at + k == n || k >= item_bytes || p[at + k] != '\n')
            break;
        bytes += k / 2;
        at += k + 1;
    }
    made = bytes;
    return at;
}

struct line_scans {
    // The length of the whole lines at the front of the n bytes at p that
    // go as a run under stops (line_stops), 0 or just after a newline; the
    // bytes of those lines are put at out at the same offsets, each newline
    // as a space. out may be p, the lines then joined in place, and no byte
    // after them changes; any other out may take anything up to out + n.
    std::size_t (*joined)(const char* p, std::size_t n, unsigned stops, char* out);
    // As joined, the lines' bytes put as their digits (a newline as a
    // space's) at out + 2 * offset; anything up to out + 2 * n may be written.
    std::size_t (*encoded)(const char* p, std::size_t n, unsigned stops, char* out);
    // The scan for -X lines, which decodes as it goes: the digit pairs of
    // the whole lines at the front of the n bytes at p, each line by itself
    // (an odd last digit dropped), into out; made is set to the bytes they
    // make. Returns the bytes of those lines: they end before the first
    // line that is not digits and a newline within item_bytes (a dash, a
    // NUL or any other byte, a longer line, the last line begun). May write
    // anything up to out + n / 2.
    std::size_t (*decoded)(const char* p, std::size_t n, char* out, std::size_t& made);
};

// The portable forms, a line at a time.
namespace portable_lines {
inline std::size_t joined(const char* p, std::size_t n, unsigned stops, char* out) {
    return whole_lines_from(p, n, 0, stops, out);
}
inline std::size_t encoded(const char* p, std::size_t n, unsigned stops, char* out) {
    const std::size_t k = whole_lines_from(p, n, 0, stops, nullptr);
    tellit::encode_joined_digits(reinterpret_cast<const unsigned char*>(p), k, out, 0);
    return k;
}
inline std::size_t digits(const char* in, std::size_t n, char* out) {
    return tellit::decode_digits(in, n, out, 0);
}
} // namespace portable_lines
inline constexpr line_scans portable_line_scans{portable_lines::joined, portable_lines::encoded,
                                                decode_lines_by<portable_lines::digits>};

// The forms of the given level, or of the highest below it that this
// processor runs; line_scans_here() gives the fastest.
line_scans line_scans_for(vector_level most);
inline line_scans line_scans_here() { return line_scans_for(vector_level::avx2); }

} // namespace tellit_platform
