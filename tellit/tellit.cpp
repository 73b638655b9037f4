// tellit: writes text assembled from its arguments to standard output or a file.
//
// The run: set the state, parse the head options, open the output, interpret
// the items one by one, finish. Every helper returns false on a failure, which
// travels back to tellit_run and becomes exit status 1; what was written stays.
#include "tellit.h"

#include "buffers.h"
#include "copy.h"
#include "files.h"
#include "hex_vectors.h"
#include "line_reader.h"
#include "platform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

namespace {

using tellit_platform::stream_putc;
using tellit_platform::stream_read;
using tellit_platform::stream_write;

constexpr char hex[] = "0123456789abcdef";
const char dash[] = "-";

// Copies go by blocks of 64 KiB; encoded and decoded text by chunks of 16 KiB
// (32 KiB of digits). All of them live in the run's state, off the stack.
constexpr std::size_t block_size = 65536;
constexpr std::size_t chunk = 16384;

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

// The output stream, the room in which the hexadecimal writer encodes, and
// the processor's vector forms, chosen once.
struct writer {
    std::FILE* out;
    tellit_platform::hex_vectors vectors = tellit_platform::hex_vectors_here();
    char digits[2 * chunk];
};

// Bytes into the stream: into its buffer at once when they fit there.
bool put_out(const char* p, std::size_t n, std::FILE* f) {
    return tellit_platform::put_in_buffer(p, n, f) || stream_write(p, n, f) == n;
}

// The plain writers: bytes unchanged.
int plain_putc(int c, writer& w) { return stream_putc(c, w.out); }
int plain_putn(const char* p, std::size_t n, writer& w) { return put_out(p, n, w.out) ? 0 : EOF; }
int plain_puts(const char* s, writer& w) { return plain_putn(s, std::strlen(s), w); }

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
// a chunk at a time into digits, then one write. Returns EOF as soon as a
// write fails.
int hputn(const char* p, std::size_t n, writer& w) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    while (n > 0) {
        char* room = nullptr;
        std::size_t space = 0;
        std::size_t k = 0;
        if (tellit_platform::write_room(w.out, room, space) && space >= 2) {
            k = std::min(n, space / 2);
            encode(u, k, room, w);
            tellit_platform::filled(w.out, 2 * k);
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

constexpr unsigned char space_byte = ' ';

// Lines joined into room, the room that the stream's buffer shows, each
// newline a space and the last one dropped, after a space where
// space_first says: the n bytes at p, which the caller has made sure fit.
void plain_put_lines(char* room, const char* p, std::size_t n, bool space_first, writer& w) {
    if (space_first)
        *room++ = ' ';
    tellit_platform::copy_joined(room, p, n - 1);
    tellit_platform::filled(w.out, (space_first ? 1 : 0) + n - 1);
}
void hex_put_lines(char* room, const char* p, std::size_t n, bool space_first, writer& w) {
    if (space_first) {
        std::memcpy(room, &pairs.of[space_byte], 2);
        room += 2;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (std::size_t i = w.vectors.encode_joined(u, n - 1, room); i < n - 1; ++i)
        std::memcpy(room + 2 * i, &pairs.of[u[i] == '\n' ? space_byte : u[i]], 2);
    tellit_platform::filled(w.out, 2 * ((space_first ? 1 : 0) + n - 1));
}

// A writer pair with its writer for a run of bytes, NULs included, and for
// joined lines, which write out_per_byte bytes for each byte; -h at the head
// picks the pair once.
struct writer_pair {
    int (*put_char)(int, writer&);
    int (*put_string)(const char*, writer&);
    int (*put_bytes)(const char*, std::size_t, writer&);
    void (*put_lines)(char*, const char*, std::size_t, bool, writer&);
    std::size_t out_per_byte;
};
constexpr writer_pair plain_pair{plain_putc, plain_puts, plain_putn, plain_put_lines, 1};
constexpr writer_pair hex_pair{hputc, hputs, hputn, hex_put_lines, 2};

struct emitter {
    std::FILE* std_in;  // the run's standard input; never closed
    std::FILE* std_out; // the run's standard output; never closed
    writer w;           // w.out is the output
    const char* suffix = "";
    char mode[4] = {};
    const char* name_param = nullptr; // null until -w/-a names a file
    char* out_name = nullptr;         // name_param and suffix, on the heap
    char* out_buffer = nullptr;       // the output file's stream buffer, on the heap
    bool final_newline = true;
    bool line_source = false;
    const writer_pair* put = &plain_pair;
    line_reader reader;
    char copy_block[block_size];
    char bytes[chunk]; // decoded and upper-cased bytes on their way out
    char pending = 0;
    bool space_pending = false;
    bool hex_items = false;
    // Where standard input's lines end (see use_stdin_lines), known once -i
    // has come.
    unsigned long long stdin_end = line_reader::unbounded;
    bool stdin_taken = false;
    int abandoned = 0;           // line sources replaced by -r
    const char** list = nullptr; // the argument list, on the heap; the head parse rewrites it
    const char** args = nullptr;
    int args_left = 0;

    emitter(std::FILE* i, std::FILE* o) : std_in(i), std_out(o) { w.out = o; }
    ~emitter() {
        std::free(list);
        std::free(out_name);
        std::free(out_buffer);
    }
    emitter(const emitter&) = delete;
    emitter& operator=(const emitter&) = delete;
};

// The run allocates through malloc alone: a failed allocation is a failure
// like any other, where a failed operator new would throw, and under
// memory pressure even the exception may have no room.
struct emitter_room {
    void operator()(emitter* s) const {
        s->~emitter();
        std::free(s);
    }
};
using emitter_ptr = std::unique_ptr<emitter, emitter_room>;

emitter_ptr make_emitter(std::FILE* std_in, std::FILE* std_out) {
    void* room = std::malloc(sizeof(emitter));
    return emitter_ptr(room == nullptr ? nullptr : new (room) emitter(std_in, std_out));
}

// Copies the argument list, which the head parse rewrites.
bool take_arguments(emitter& s, int argc, char** argv) {
    const int n = argc > 1 ? argc - 1 : 0;
    s.list = static_cast<const char**>(
        std::malloc(sizeof(const char*) * static_cast<std::size_t>(n + 1)));
    if (s.list == nullptr)
        return false;
    for (int i = 0; i < n; ++i)
        s.list[i] = argv[i + 1];
    s.args = s.list;
    s.args_left = n;
    return true;
}

// ASCII only, whatever the locale: bytes from 0x80 up are in no class.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of every byte as a hexadecimal digit, -1 for the others.
struct hex_digit_values {
    signed char of[256];
};
constexpr hex_digit_values make_hex_values() {
    hex_digit_values t{};
    for (int c = 0; c < 256; ++c)
        t.of[c] = -1;
    for (int v = 0; v < 16; ++v) {
        t.of[static_cast<unsigned char>(hex[v])] = static_cast<signed char>(v);
        t.of[static_cast<unsigned char>(to_upper(hex[v]))] = static_cast<signed char>(v);
    }
    return t;
}
constexpr hex_digit_values hex_values = make_hex_values();

int hex_value(char c) { return hex_values.of[static_cast<unsigned char>(c)]; }

// Every byte goes through the pair that the head chose; a failed write ends
// the run.
bool put_char(emitter& s, int c) { return s.put->put_char(c, s.w) >= 0; }
bool put_string(emitter& s, const char* text) { return s.put->put_string(text, s.w) >= 0; }
bool put_bytes(emitter& s, const char* p, std::size_t n) {
    return s.put->put_bytes(p, n, s.w) >= 0;
}

void consume(emitter& s, int n) {
    s.args += n;
    s.args_left -= n;
}

bool is_arg(const emitter& s, const char* text) {
    return s.args_left > 0 && std::strcmp(s.args[0], text) == 0;
}

// -w/-a at args[0]: takes the first following argument that does not begin
// with a dash as the file name and rewrites the list around it.
bool take_output_option(emitter& s) {
    const char* option = s.args[0];
    if (std::strlen(option) > 4)
        return false;
    int k = 1;
    while (k < s.args_left && s.args[k][0] == '-')
        ++k;
    if (k == s.args_left)
        return false;
    s.name_param = s.args[k];
    const std::size_t name_size = std::strlen(s.name_param);
    const std::size_t suffix_size = std::strlen(s.suffix);
    s.out_name = static_cast<char*>(std::malloc(name_size + suffix_size + 1));
    if (s.out_name == nullptr)
        return false;
    std::memcpy(s.out_name, s.name_param, name_size);
    std::memcpy(s.out_name + name_size, s.suffix, suffix_size + 1);
    std::size_t mode_size = std::strlen(option + 1);
    std::memcpy(s.mode, option + 1, mode_size + 1);
    if (s.mode[mode_size - 1] == '-') {
        // The file name's place becomes a lone dash: the rest is literal.
        s.mode[--mode_size] = '\0';
        s.args[k] = dash;
        consume(s, 1);
        return true;
    }
    for (int i = k; i > 1; --i)
        s.args[i] = s.args[i - 1];
    consume(s, 2);
    return true;
}

bool parse_head(emitter& s) {
    if (is_arg(s, "-e")) {
        if (s.args_left < 2)
            return false;
        s.suffix = s.args[1];
        consume(s, 2);
    }
    if (s.args_left > 0 && s.args[0][0] == '-' && (s.args[0][1] == 'w' || s.args[0][1] == 'a'))
        if (!take_output_option(s))
            return false;
    if (is_arg(s, "-h")) {
        s.put = &hex_pair;
        consume(s, 1);
    }
    if (is_arg(s, "-n")) {
        s.final_newline = false;
        consume(s, 1);
    }
    return true;
}

bool open_output(emitter& s) {
    if (s.out_name == nullptr || s.out_name[0] == '\0')
        return true;
    s.w.out = tellit_platform::open_output_file(s.out_name, s.mode);
    if (s.w.out == nullptr)
        return false;
    // The state holds the buffer, and outlives the stream.
    if (const std::size_t n = tellit_platform::output_buffer_size(s.w.out)) {
        s.out_buffer = static_cast<char*>(std::malloc(n));
        if (s.out_buffer != nullptr)
            std::setvbuf(s.w.out, s.out_buffer, _IOFBF, n);
    }
    return true;
}

// Ends the active line source; standard input stays open.
void drop_line_source(emitter& s) {
    s.reader.stop();
    s.line_source = false;
}

// Sets item to the next item and length to its length, or item to null when
// none is left. Returns false on a read error.
bool next_item(emitter& s, const char*& item, std::size_t& length) {
    item = nullptr;
    if (s.line_source) {
        const int got = s.reader.next(item, length);
        if (got < 0)
            return false;
        if (got > 0)
            return true;
        item = nullptr;
        drop_line_source(s);
    }
    if (s.args_left == 0)
        return true;
    item = s.args[0];
    length = std::strlen(item);
    consume(s, 1);
    return true;
}

// The bytes that src, the run's own output file, holds once the run's text
// so far is in it; unbounded where the platform cannot tell. False when the
// flush fails.
bool held_by_output(emitter& s, std::FILE* src, unsigned long long& held) {
    if (std::fflush(s.w.out) != 0)
        return false;
    const long long n = tellit_copy::size_of(src);
    held = n < 0 ? line_reader::unbounded : static_cast<unsigned long long>(n);
    return true;
}

// A line source that is the run's own output file ends where the file ended
// when the source opened, with the run's text so far in it, as a copy of it
// does (copy_from): else it would read back the lines it writes, for ever.
// Sets end to that offset, or to unbounded for any other source; false when
// the flush fails.
bool source_end(emitter& s, std::FILE* src, unsigned long long& end) {
    end = line_reader::unbounded;
    return tellit_copy::route_of(src, s.w.out) != tellit_copy::route::own_output ||
           held_by_output(s, src, end);
}

// The bytes from src's position to end, an offset from source_end.
unsigned long long bytes_to(std::FILE* src, unsigned long long end) {
    if (end == line_reader::unbounded)
        return end;
    const long at = std::ftell(src);
    if (at < 0)
        return line_reader::unbounded;
    const auto from = static_cast<unsigned long long>(at);
    return from < end ? end - from : 0;
}

// Standard input is one source for the whole run: its end is taken at the
// first -i, and a later -i reads on towards it.
bool use_stdin_lines(emitter& s) {
    drop_line_source(s);
    if (!s.stdin_taken) {
        s.stdin_taken = true;
        if (!source_end(s, s.std_in, s.stdin_end))
            return false;
    }
    s.reader.start(s.std_in, false, bytes_to(s.std_in, s.stdin_end));
    s.line_source = true;
    return true;
}

// A line file that names itself after -r would start over for ever. Each
// replaced source is closed at once, so a fixed count of replacements ends
// such a loop. Standard input counts like a file, so its lines act as the
// same lines in a file.
constexpr int max_abandoned = 1000;

bool open_line_file(emitter& s, const char* name) {
    if (s.line_source && ++s.abandoned > max_abandoned)
        return false;
    // The replaced source goes first: its descriptor may be the last one.
    drop_line_source(s);
    std::FILE* f = std::fopen(name, "r");
    if (f == nullptr)
        return false;
    // A file just opened stands at its start: its end is its bound.
    unsigned long long end = 0;
    if (!source_end(s, f, end)) {
        std::fclose(f);
        return false;
    }
    s.reader.start(f, true, end);
    s.line_source = true;
    return true;
}

// Moves at most limit bytes of src through the writer pair, a block at a
// time; a text stream still translates line ends as it reads.
bool copy_by_streams(emitter& s, std::FILE* src, unsigned long long limit) {
    while (limit > 0) {
        const std::size_t n = stream_read(
            s.copy_block, static_cast<std::size_t>(std::min<unsigned long long>(limit, block_size)),
            src);
        if (n == 0)
            break;
        if (!put_bytes(s, s.copy_block, n))
            return false;
        limit -= n;
    }
    return !std::ferror(src);
}

// A copy of the run's own output file takes what the file holds once the
// run's text so far is in it, and not the bytes the copy itself adds: the
// file doubles rather than growing for ever. Other files go below the
// streams where the platform can; when the kernel turns the pair down
// before moving a byte, the streams copy instead.
bool copy_from(emitter& s, std::FILE* src) {
    using tellit_copy::copied;
    using tellit_copy::route;
    constexpr auto unlimited = std::numeric_limits<unsigned long long>::max();
    switch (tellit_copy::route_of(src, s.w.out)) {
    case route::own_output: {
        unsigned long long held = 0;
        return held_by_output(s, src, held) && copy_by_streams(s, src, held);
    }
    case route::kernel:
        if (s.put == &plain_pair) {
            if (std::fflush(s.w.out) != 0)
                return false;
            const copied below = tellit_copy::copy_below(src, s.w.out);
            if (below != copied::not_taken)
                return below == copied::all;
        }
        break;
    case route::streams: break;
    }
    return copy_by_streams(s, src, unlimited);
}

// The copy reads through a stream of its own, so an active line source
// resumes after it.
bool copy_raw(emitter& s, const char* name) {
    std::FILE* src = std::fopen(name, "r");
    if (src == nullptr)
        return false;
    const bool ok = copy_from(s, src);
    std::fclose(src);
    return ok;
}

// Decodes digit pairs a chunk at a time: by vectors as far as they go, then
// pair by pair, which finds the end or the bad digit. The bytes completed
// before a bad digit are written; an odd last digit is dropped. The text
// ends after left bytes or at a NUL, whichever comes first.
bool decode_hex(emitter& s, const char* text, std::size_t left) {
    for (;;) {
        // Plain output takes the bytes straight into its stream's buffer
        // where that shows room.
        char* out = s.bytes;
        std::size_t most = sizeof s.bytes;
        char* room = nullptr;
        std::size_t space = 0;
        const bool direct =
            s.put == &plain_pair && tellit_platform::write_room(s.w.out, room, space);
        if (direct) {
            out = room;
            most = std::min(space, most);
        }
        std::size_t n = s.w.vectors.decode(text, std::min(left, 2 * most), out) / 2;
        text += 2 * n;
        left -= 2 * n;
        int hi = 0;
        int lo = 0;
        for (; n < most; ++n, text += 2, left -= 2) {
            hi = hex_value(text[0]);
            lo = hi < 0 ? -1 : hex_value(text[1]);
            if (lo < 0)
                break;
            out[n] = static_cast<char>(hi << 4 | lo);
        }
        if (direct)
            tellit_platform::filled(s.w.out, n);
        else if (n > 0 && !put_bytes(s, s.bytes, n))
            return false;
        if (lo < 0) {
            const bool ok =
                left == 0 || text[0] == '\0' || (hi >= 0 && (left == 1 || text[1] == '\0'));
            if (ok)
                s.pending = 0;
            return ok;
        }
    }
}

bool write_ident_tail(emitter& s) {
    if (s.name_param == nullptr)
        return true;
    const char* p = s.name_param + std::strlen(s.name_param);
    while (p != s.name_param && is_ident_char(p[-1]))
        --p;
    return put_string(s, p);
}

bool write_name_param(emitter& s) { return s.name_param == nullptr || put_string(s, s.name_param); }

// SOURCE_DATE_EPOCH holds decimal digits only, and a count that the time type
// can hold; anything else is a failure.
bool epoch_seconds(const char* text, std::time_t& when) {
    static_assert(std::numeric_limits<std::time_t>::is_integer);
    constexpr std::time_t most = std::numeric_limits<std::time_t>::max();
    std::time_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        const auto digit = static_cast<std::time_t>(*text - '0');
        if (value > (most - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    when = value;
    return true;
}

// Always English names and 24 characters: the layout must not follow the
// locale, and a year past 9999 is cut rather than overflowing. A build that
// sets SOURCE_DATE_EPOCH gets that time, in UTC, so its output is reproducible.
bool write_date(emitter& s) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    std::time_t when = 0;
    const std::tm* t = nullptr;
    if (epoch != nullptr && *epoch != '\0') {
        if (epoch_seconds(epoch, when))
            t = std::gmtime(&when);
    } else {
        // -1 is also the last second of 1969, a time like any other; what
        // the library cannot show, localtime refuses.
        when = std::time(nullptr);
        t = std::localtime(&when);
    }
    if (t == nullptr)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %02d:%02d:%02d %lld\n", days[t->tm_wday],
                  months[t->tm_mon], t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec,
                  static_cast<long long>(t->tm_year) + 1900);
    text[24] = '\0';
    return put_string(s, text);
}

// Raises a chunk at a time, each written at once.
bool write_upper(emitter& s, const char* text) {
    while (*text != '\0') {
        std::size_t n = 0;
        for (; n < sizeof s.bytes && text[n] != '\0'; ++n)
            s.bytes[n] = to_upper(text[n]);
        if (!put_bytes(s, s.bytes, n))
            return false;
        text += n;
    }
    return true;
}

bool write_plain(emitter& s, const char* item, std::size_t length) {
    if (s.hex_items)
        return decode_hex(s, item, length);
    if (s.space_pending && !put_char(s, ' '))
        return false;
    s.space_pending = true;
    return put_bytes(s, item, length);
}

// -q and -Q (also -l and the raised forms) with text attached write it at once.
bool quote_option(emitter& s, char kind, const char* attached) {
    if (*attached == '\0') {
        s.pending = kind;
        return true;
    }
    return put_string(s, attached) && (kind == 'q' || put_char(s, ' '));
}

bool do_option(emitter& s, const char* item) {
    s.space_pending = false;
    const char* p = item + 1;
    char c = *p;
    if (c == '+') {
        while (*p == '+')
            ++p;
        c = to_upper(*p);
    }
    const char* attached = c == '\0' ? p : p + 1;
    // One row per option, as in a table.
    // clang-format off
    switch (c) {
    case '\0': s.pending = '-'; return true;
    case 'b': case 'B': return write_ident_tail(s);
    case 'd': case 'D': return write_date(s);
    case 'f': case 'F': return write_name_param(s);
    case 'i': return use_stdin_lines(s);
    case 'l': case 'Q': return quote_option(s, 'Q', attached);
    case 'q': return quote_option(s, 'q', attached);
    case 'r': case 'R': case 'u': case 'x': s.pending = c; return true;
    case 's': return put_char(s, ' ');
    case 'X': s.hex_items = true; return true;
    default: return true; // unknown options are ignored
    }
    // clang-format on
}

bool do_operand(emitter& s, const char* item, std::size_t length) {
    const char kind = s.pending;
    if (kind == 0 || kind == '-')
        return write_plain(s, item, length);
    s.pending = 0;
    switch (kind) {
    case 'q': return put_bytes(s, item, length);
    case 'Q': return put_bytes(s, item, length) && put_char(s, ' ');
    case 'r': return open_line_file(s, item);
    case 'R': return copy_raw(s, item);
    case 'u': return write_upper(s, item);
    case 'x': return decode_hex(s, item, length);
    default: return false; // a kind that do_option sets and this switch misses
    }
}

// An item comes with its length, up to its first NUL, measured once.
bool interpret_item(emitter& s, const char* item, std::size_t length) {
    if (s.pending == 0 && item[0] == '-')
        return do_option(s, item);
    return do_operand(s, item, length);
}

// Lines that lie whole in the source's buffer and are words, not options,
// go out without being cut out one by one: joined a run at a time, or
// decoded a line at a time under -X. Whatever else comes next (an option, a
// line too long or holding a NUL where that matters, the end of the buffer,
// no room in the output's) is left to next_item.
bool run_whole_lines(emitter& s) {
    if (s.hex_items)
        return s.reader.each_whole_line(
            [&s](const char* line, std::size_t length) { return decode_hex(s, line, length); });
    char* room = nullptr;
    std::size_t space = 0;
    if (!tellit_platform::write_room(s.w.out, room, space))
        return true;
    const std::size_t first = s.space_pending ? 1 : 0;
    const std::size_t fits = space / s.put->out_per_byte;
    const char* p = nullptr;
    std::size_t n = 0;
    if (fits > first && s.reader.whole_lines(p, n, fits + 1 - first)) {
        s.put->put_lines(room, p, n, s.space_pending, s.w);
        s.reader.skip(n);
        s.space_pending = true;
    }
    return true;
}

bool run_items(emitter& s) {
    for (;;) {
        if (s.line_source && s.pending == 0 && !run_whole_lines(s))
            return false;
        const char* item = nullptr;
        std::size_t length = 0;
        if (!next_item(s, item, length))
            return false;
        if (item == nullptr)
            return true;
        if (!interpret_item(s, item, length))
            return false;
    }
}

// The output is checked at the end: a failed flush or close is a failure.
bool finish_run(emitter& s) {
    if (s.final_newline && !put_char(s, '\n'))
        return false;
    if (s.w.out == s.std_out)
        return std::fflush(s.w.out) == 0;
    std::FILE* f = s.w.out;
    s.w.out = s.std_out;
    return std::fclose(f) == 0;
}

// Closes what the run opened and still holds; standard streams stay open,
// with what was written flushed.
void release_streams(emitter& s) {
    drop_line_source(s);
    s.reader.put_back();
    if (s.w.out != s.std_out && s.w.out != nullptr)
        std::fclose(s.w.out);
    else
        std::fflush(s.std_out);
    s.w.out = s.std_out;
}

} // namespace

int tellit_run(int argc, char** argv, std::FILE* std_in, std::FILE* std_out) {
    // The state holds the run's buffers, well over 100 KiB: it lives on the
    // heap, so that a small stack suffices.
    const emitter_ptr s = make_emitter(std_in, std_out);
    if (s == nullptr) {
        std::fflush(std_out);
        return 1;
    }
    const bool ok = take_arguments(*s, argc, argv) && parse_head(*s) && open_output(*s) &&
                    run_items(*s) && finish_run(*s);
    release_streams(*s);
    return ok ? 0 : 1;
}
