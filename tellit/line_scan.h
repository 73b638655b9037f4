// The scan of a line source's bytes for whole lines that go out as a run:
// lines that the standard read-a-line would give as one item each, and
// that are no option and hold no NUL where those matter. This is its
// portable form, a line at a time; the vector forms (hex_vectors.h) take
// the bulk a block at a time and leave the edges to it.
#pragma once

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
// its newline as a space.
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

// The portable form of hex_vectors' decode_lines, a line at a time by the
// given decode.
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

} // namespace tellit_platform
