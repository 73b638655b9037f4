#include "writers.h"

#include "hex_digits.h"
#include "platform.h"

#include <algorithm>
#include <cstring>

namespace tellit {
namespace {

using tellit_platform::filled;
using tellit_platform::stream_putc;
using tellit_platform::stream_write;
using tellit_platform::write_room;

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

// The n bytes at p that a run joined where they lie, with free bytes
// before them that are the run's to change: below the stream in one write
// where the platform has one and they are many, so that they are not
// copied, the bytes that the stream holds unwritten put just before them
// where they fit there (else flushed first); through the stream elsewhere.
bool put_in_place(char* p, std::size_t n, std::size_t free, std::FILE* f) {
    constexpr std::size_t many = std::size_t{16} << 10;
    if (!tellit_platform::has_write_below || n < many)
        return put_out(p, n, f);
    const char* held = nullptr;
    std::size_t k = 0;
    tellit_platform::unwritten(f, held, k);
    if (k > 0 && k <= free) {
        std::memcpy(p - k, held, k);
        tellit_platform::drop_unwritten(f);
        p -= k;
        n += k;
    } else if (std::fflush(f) != 0) {
        return false;
    }
    return tellit_platform::write_below(p, n, f);
}

// Joined by the scan itself, as it goes: in place where the source's bytes
// allow it, else straight into the room; or decoded there. The last newline
// is not written. A room too small for the next line leaves it to the item
// path, which makes room.
bool plain_put_lines(writer& w, char* p, std::size_t n, const line_run& how, std::size_t& taken) {
    if (how.free_before > 0 && !how.decoded) {
        taken = w.lines.joined(p, n, stops_of(how), p);
        if (taken == 0)
            return true;
        char* from = p;
        if (how.space_first)
            *--from = ' ';
        return put_in_place(from, static_cast<std::size_t>(p + taken - 1 - from),
                            how.free_before - static_cast<std::size_t>(p - from), w.out);
    }
    const byte_room room = plain_room(w);
    std::size_t made = 0;
    if (how.decoded) {
        // Two bytes of input for each byte of the room at most.
        taken = w.lines.decoded(p, std::min(n, 2 * room.size), room.at, made);
    } else {
        const std::size_t first = how.space_first ? 1 : 0;
        taken = room.size <= first ? 0
                                   : w.lines.joined(p, std::min(n, room.size - first),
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
    tellit::encode_digits(u, n, out, w.vectors.encode(u, n, out));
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
    tellit::put_pair(static_cast<unsigned char>(c), d);
    return stream_putc(d[0], w.out) == EOF || stream_putc(d[1], w.out) == EOF ? EOF : 0;
}
int hputs(const char* s, writer& w) { return hputn(s, std::strlen(s), w); }

// Bytes made for hex output are encoded from the chunk.
byte_room hex_room(writer& w) { return {w.bytes, sizeof w.bytes, false}; }

// The lines the scan finds, encoded joined into the room as they are found.
bool hex_put_lines(writer& w, char* p, std::size_t n, const line_run& how, std::size_t& taken) {
    // Decoded bytes are encoded from the writer's room.
    if (how.decoded) {
        std::size_t made = 0;
        taken = w.lines.decoded(p, std::min(n, 2 * sizeof w.bytes), w.bytes, made);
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
    taken = space / 2 <= first ? 0
                               : w.lines.encoded(p, std::min(n, space / 2 - first), stops_of(how),
                                                 room + 2 * first);
    if (taken == 0)
        return true;
    if (how.space_first)
        tellit::put_pair(' ', room);
    const std::size_t digits = 2 * (first + taken - 1);
    if (in_stream) {
        filled(w.out, digits);
        return true;
    }
    return put_out(w.digits, digits, w.out) || failed_run(p, taken);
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
