#include "writers.h"

#include "line_scan.h"
#include "platform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tellit {
namespace {

using tellit_platform::filled;
using tellit_platform::stream_putc;
using tellit_platform::stream_write;
using tellit_platform::write_room;

constexpr char hex[] = "0123456789abcdef";

// Both digits of every byte as one 16-bit unit, laid out so that storing
// it puts the high digit first: a run costs one lookup per byte and one store
// per four bytes.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
constexpr bool little = std::endian::native == std::endian::little;
struct hex_pairs {
    std::uint16_t of[256];
};
constexpr hex_pairs make_hex_pairs() {
    hex_pairs t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned hi = static_cast<unsigned char>(hex[b >> 4]);
        const unsigned lo = static_cast<unsigned char>(hex[b & 0xFu]);
        t.of[b] = static_cast<std::uint16_t>(little ? hi | lo << 8 : hi << 8 | lo);
    }
    return t;
}
constexpr hex_pairs pairs = make_hex_pairs();

// The digits of four bytes, in the order they are stored.
std::uint64_t four_pairs(const unsigned char* b) {
    const std::uint64_t p0 = pairs.of[b[0]], p1 = pairs.of[b[1]];
    const std::uint64_t p2 = pairs.of[b[2]], p3 = pairs.of[b[3]];
    return little ? p0 | p1 << 16 | p2 << 32 | p3 << 48 : p0 << 48 | p1 << 32 | p2 << 16 | p3;
}

// Bytes into the stream: into its buffer at once when they fit there.
bool put_out(const char* p, std::size_t n, std::FILE* f) {
    return tellit_platform::put_in_buffer(p, n, f) || stream_write(p, n, f) == n;
}

// A NUL ends a plain item there, and a dash makes an option of one.
unsigned stops_of(const line_run& how) {
    return (how.options ? tellit_platform::stop_at_dash : 0u) | tellit_platform::stop_at_nul;
}

// A run whose write fails ends with its first line: the line the run failed
// on, taken with it (see put_lines).
bool failed_run(const char* p, std::size_t& taken) {
    taken = static_cast<std::size_t>(static_cast<const char*>(std::memchr(p, '\n', taken)) - p) + 1;
    return false;
}

// The plain writers: bytes unchanged.
int plain_putc(int c, writer& w) { return stream_putc(c, w.out); }
int plain_putn(const char* p, std::size_t n, writer& w) { return put_out(p, n, w.out) ? 0 : EOF; }
int plain_puts(const char* s, writer& w) { return plain_putn(s, std::strlen(s), w); }

byte_room plain_room(writer& w) {
    char* p = nullptr;
    std::size_t n = 0;
    if (write_room(w.out, p, n))
        return {p, std::min(n, sizeof w.bytes), true};
    return {w.bytes, sizeof w.bytes, false};
}

// Joined by the scan itself, as it goes, straight into the room, or decoded
// there; the last newline is not written. A room too small for the next
// line leaves it to the item path, which makes room.
bool plain_put_lines(writer& w, const char* p, std::size_t n, const line_run& how,
                     std::size_t& taken) {
    const byte_room room = plain_room(w);
    std::size_t made = 0;
    if (how.decoded) {
        // Two bytes of input for each byte of the room at most.
        taken = w.vectors.decode_lines(p, std::min(n, 2 * room.size), room.at, made);
    } else {
        const std::size_t first = how.space_first ? 1 : 0;
        taken = room.size <= first ? 0
                                   : w.vectors.whole_lines(p, std::min(n, room.size - first),
                                                           stops_of(how), room.at + first);
        if (taken == 0)
            return true;
        if (how.space_first)
            room.at[0] = ' ';
        made = first + taken - 1;
    }
    return put_room(plain_writers(), w, room, made) >= 0 || failed_run(p, taken);
}

tellit_copy::copied plain_copy_below(std::FILE* src, writer& w) {
    if (std::fflush(w.out) != 0)
        return tellit_copy::copied::failed;
    return tellit_copy::copy_below(src, w.out);
}

// Lowercase digit pairs of the n bytes at u into out.
void encode(const unsigned char* u, std::size_t n, char* out, const writer& w) {
    std::size_t i = w.vectors.encode(u, n, out);
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t d = four_pairs(u + i);
        std::memcpy(out + 2 * i, &d, sizeof d);
    }
    for (; i < n; ++i)
        std::memcpy(out + 2 * i, &pairs.of[u[i]], 2);
}

// The hexadecimal encoder: straight into the stream's buffer where it shows
// room for a pair or more, so that the stream writes whole buffers; elsewhere
// a chunk at a time into digits, then one write. A buffer it leaves without
// room for a pair is written at once, so that the next bytes find room there
// too instead of going through the digits. Returns EOF as soon as a write
// fails.
int hputn(const char* p, std::size_t n, writer& w) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    while (n > 0) {
        char* room = nullptr;
        std::size_t space = 0;
        std::size_t k = 0;
        if (write_room(w.out, room, space) && space >= 2) {
            k = std::min(n, space / 2);
            encode(u, k, room, w);
            filled(w.out, 2 * k);
            if (space - 2 * k < 2 && std::fflush(w.out) != 0)
                return EOF;
        } else {
            k = std::min(n, chunk);
            encode(u, k, w.digits, w);
            if (!put_out(w.digits, 2 * k, w.out))
                return EOF;
        }
        u += k;
        n -= k;
    }
    return 0;
}

// The hexadecimal pair's entry points, for one byte and for a string.
int hputc(int c, writer& w) {
    char d[2];
    std::memcpy(d, &pairs.of[static_cast<unsigned>(c) & 0xFFu], 2);
    return stream_putc(d[0], w.out) == EOF || stream_putc(d[1], w.out) == EOF ? EOF : 0;
}
int hputs(const char* s, writer& w) { return hputn(s, std::strlen(s), w); }

// Bytes made for hex output are encoded from the chunk.
byte_room hex_room(writer& w) { return {w.bytes, sizeof w.bytes, false}; }

constexpr unsigned char space_byte = ' ';

// The lines the scan finds, encoded joined into the room.
bool hex_put_lines(writer& w, const char* p, std::size_t n, const line_run& how,
                   std::size_t& taken) {
    // Decoded bytes are encoded from the writer's room.
    if (how.decoded) {
        std::size_t made = 0;
        taken = w.vectors.decode_lines(p, std::min(n, 2 * sizeof w.bytes), w.bytes, made);
        return made == 0 || hputn(w.bytes, made, w) >= 0 || failed_run(p, taken);
    }
    char* room = nullptr;
    std::size_t space = 0;
    const bool in_stream = write_room(w.out, room, space);
    if (!in_stream) {
        room = w.digits;
        space = sizeof w.digits;
    }
    const std::size_t first = how.space_first ? 1 : 0;
    taken = space / 2 <= first
                ? 0
                : w.vectors.whole_lines(p, std::min(n, space / 2 - first), stops_of(how), nullptr);
    if (taken == 0)
        return true;
    char* d = room;
    if (how.space_first) {
        std::memcpy(d, &pairs.of[space_byte], 2);
        d += 2;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t k = taken - 1;
    for (std::size_t i = w.vectors.encode_joined(u, k, d); i < k; ++i)
        std::memcpy(d + 2 * i, &pairs.of[u[i] == '\n' ? space_byte : u[i]], 2);
    if (in_stream) {
        filled(w.out, 2 * (first + k));
        return true;
    }
    return put_out(w.digits, 2 * (first + k), w.out) || failed_run(p, taken);
}

// Every copied byte must be encoded.
tellit_copy::copied hex_copy_below(std::FILE*, writer&) { return tellit_copy::copied::not_taken; }

constexpr writer_pair plain_pair{plain_putc, plain_puts,      plain_putn,
                                 plain_room, plain_put_lines, plain_copy_below};
constexpr writer_pair hex_pair{hputc, hputs, hputn, hex_room, hex_put_lines, hex_copy_below};

} // namespace

const writer_pair& plain_writers() { return plain_pair; }
const writer_pair& hex_writers() { return hex_pair; }

int put_room(const writer_pair& pair, writer& w, const byte_room& r, std::size_t n) {
    if (!r.in_stream)
        return n == 0 ? 0 : pair.put_bytes(r.at, n, w);
    filled(w.out, n);
    return 0;
}

} // namespace tellit
