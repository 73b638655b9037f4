// tellit: writes text assembled from its arguments to standard output or a file.
//
// The run: set the state, parse the head options, open the output, interpret
// the items one by one, finish. Every helper returns false on a failure, which
// travels back to tellit_run and becomes exit status 1; what was written stays.
#include "tellit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

using put_char_fn = int (*)(int, std::FILE*);
using put_string_fn = int (*)(const char*, std::FILE*);
using put_bytes_fn = int (*)(const char*, std::size_t, std::FILE*);

constexpr char hex[] = "0123456789abcdef";
const char dash[] = "-";

// The run is single-threaded and owns the streams it uses, so where glibc
// offers forms that skip the stream lock they are used; elsewhere the
// standard forms do the same.
#if defined(__GLIBC__)
inline int put_byte(int c, std::FILE* f) { return putc_unlocked(c, f); }
inline int put_text(const char* s, std::FILE* f) { return fputs_unlocked(s, f); }
inline std::size_t put_block(const char* p, std::size_t n, std::FILE* f) {
    return fwrite_unlocked(p, 1, n, f);
}
inline char* get_line(char* buf, int n, std::FILE* f) { return fgets_unlocked(buf, n, f); }
inline std::size_t get_block(char* p, std::size_t n, std::FILE* f) {
    return fread_unlocked(p, 1, n, f);
}
#else
inline int put_byte(int c, std::FILE* f) { return std::fputc(c, f); }
inline int put_text(const char* s, std::FILE* f) { return std::fputs(s, f); }
inline std::size_t put_block(const char* p, std::size_t n, std::FILE* f) {
    return std::fwrite(p, 1, n, f);
}
inline char* get_line(char* buf, int n, std::FILE* f) { return std::fgets(buf, n, f); }
inline std::size_t get_block(char* p, std::size_t n, std::FILE* f) {
    return std::fread(p, 1, n, f);
}
#endif

// The plain writers: bytes unchanged.
int plain_putc(int c, std::FILE* f) { return put_byte(c, f); }
int plain_puts(const char* s, std::FILE* f) { return put_text(s, f); }
// A run of bytes, NULs included, in one call.
int plain_putn(const char* p, std::size_t n, std::FILE* f) {
    return put_block(p, n, f) == n ? 0 : EOF;
}

// Returns EOF as soon as one of the two digits cannot be written.
int hputc(int c, std::FILE* f) {
    const unsigned b = static_cast<unsigned>(c) & 0xFFu;
    if (put_byte(hex[b >> 4], f) == EOF || put_byte(hex[b & 0xFu], f) == EOF)
        return EOF;
    return 0;
}

int hputs(const char* s, std::FILE* f) {
    for (; *s != '\0'; ++s)
        if (hputc(static_cast<unsigned char>(*s), f) == EOF)
            return EOF;
    return 0;
}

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

// Encodes the run a block at a time, so a copy costs one write per block.
int hputn(const char* p, std::size_t n, std::FILE* f) {
    char digits[32768];
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    while (n > 0) {
        const std::size_t k = n < sizeof digits / 2 ? n : sizeof digits / 2;
        std::size_t i = 0;
        for (; i + 4 <= k; i += 4) {
            const std::uint64_t w = four_pairs(u + i);
            std::memcpy(digits + 2 * i, &w, sizeof w);
        }
        for (; i < k; ++i)
            std::memcpy(digits + 2 * i, &pairs.of[u[i]], 2);
        if (put_block(digits, 2 * k, f) != 2 * k)
            return EOF;
        u += k;
        n -= k;
    }
    return 0;
}

struct emitter {
    std::FILE* std_in;  // the run's standard input; never closed
    std::FILE* std_out; // the run's standard output; never closed
    std::FILE* out;
    std::FILE* in = nullptr; // active line source, if any
    const char* suffix = "";
    std::string mode;
    const char* name_param = nullptr; // null until -w/-a names a file
    std::string out_name;
    bool final_newline = true;
    bool line_source = false;
    put_char_fn put_char = plain_putc;
    put_string_fn put_string = plain_puts;
    put_bytes_fn put_bytes = plain_putn;
    char line[1000] = {};
    // A line file that can seek is a file of our own: it is read a block at
    // a time and split here. Pipes and terminals go line by line, as they come.
    bool by_blocks = false;
    std::size_t block_pos = 0;
    std::size_t block_end = 0;
    char block[65536];
    char pending = 0;
    bool space_pending = false;
    bool hex_items = false;
    int abandoned = 0;             // line sources replaced by -r
    std::vector<const char*> list; // the argument list; the head parse rewrites it
    const char** args = nullptr;
    int args_left = 0;

    emitter(int argc, char** argv, std::FILE* i, std::FILE* o) : std_in(i), std_out(o), out(o) {
        if (argc > 1)
            list.assign(argv + 1, argv + argc);
        args = list.data();
        args_left = static_cast<int>(list.size());
    }
    emitter(const emitter&) = delete;
    emitter& operator=(const emitter&) = delete;
};

// ASCII only, whatever the locale: bytes from 0x80 up are in no class.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every byte goes through the selected pair; a failed write ends the run.
bool emit_char(emitter& s, int c) { return s.put_char(c, s.out) >= 0; }
bool emit_text(emitter& s, const char* text) { return s.put_string(text, s.out) >= 0; }
bool emit_bytes(emitter& s, const char* p, std::size_t n) { return s.put_bytes(p, n, s.out) >= 0; }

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
    s.mode = option + 1;
    s.out_name = std::string(s.name_param) + s.suffix;
    if (s.mode.back() == '-') {
        // The file name's place becomes a lone dash: the rest is literal.
        s.mode.pop_back();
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
        s.put_char = hputc;
        s.put_string = hputs;
        s.put_bytes = hputn;
        consume(s, 1);
    }
    if (is_arg(s, "-n")) {
        s.final_newline = false;
        consume(s, 1);
    }
    return true;
}

bool open_output(emitter& s) {
    if (s.out_name.empty())
        return true;
    s.out = std::fopen(s.out_name.c_str(), s.mode.c_str());
    return s.out != nullptr;
}

// Ends the active line source; standard input stays open.
void drop_line_source(emitter& s) {
    if (s.in != nullptr && s.in != s.std_in)
        std::fclose(s.in);
    s.in = nullptr;
    s.line_source = false;
    s.by_blocks = false;
    s.block_pos = s.block_end = 0;
}

// Splits the next line off the block as the standard read-a-line would: at
// most 999 bytes, through the first newline. Returns the bytes taken, 0 at
// the end of the data or on a read error, which drops a line begun.
std::size_t block_line(emitter& s) {
    std::size_t n = 0;
    while (n < sizeof s.line - 1) {
        if (s.block_pos == s.block_end) {
            s.block_pos = 0;
            s.block_end = get_block(s.block, sizeof s.block, s.in);
            if (s.block_end == 0) {
                if (std::ferror(s.in))
                    n = 0;
                break;
            }
        }
        const char* from = s.block + s.block_pos;
        std::size_t k = std::min(sizeof s.line - 1 - n, s.block_end - s.block_pos);
        if (const void* nl = std::memchr(from, '\n', k))
            k = static_cast<std::size_t>(static_cast<const char*>(nl) - from) + 1;
        std::memcpy(s.line + n, from, k);
        n += k;
        s.block_pos += k;
        if (s.line[n - 1] == '\n')
            break;
    }
    s.line[n] = '\0';
    return n;
}

// Reads the next line of the source, without its newline, and points item
// at it. Returns 1 for a line, 0 at the end of the data, -1 on a read error.
int read_line(emitter& s, const char*& item) {
    item = s.line;
    std::size_t n;
    if (s.by_blocks) {
        // Most lines lie whole in the block: the item is cut out where it is.
        char* from = s.block + s.block_pos;
        const std::size_t room = std::min(sizeof s.line - 1, s.block_end - s.block_pos);
        if (char* nl = static_cast<char*>(std::memchr(from, '\n', room))) {
            *nl = '\0';
            s.block_pos += static_cast<std::size_t>(nl - from) + 1;
            item = from;
            return 1;
        }
        n = block_line(s);
        if (n == 0)
            return std::ferror(s.in) ? -1 : 0;
    } else {
        if (get_line(s.line, static_cast<int>(sizeof s.line), s.in) == nullptr)
            return std::ferror(s.in) ? -1 : 0;
        n = std::strlen(s.line);
    }
    // A NUL inside the line ends the item before any newline it keeps.
    if (n > 0 && s.line[n - 1] == '\n')
        s.line[n - 1] = '\0';
    return 1;
}

// Sets item to the next item, or to null when none is left. Returns false on
// a read error.
bool next_item(emitter& s, const char*& item) {
    item = nullptr;
    if (s.line_source) {
        const int got = read_line(s, item);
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
    consume(s, 1);
    return true;
}

void use_stdin_lines(emitter& s) {
    drop_line_source(s);
    s.in = s.std_in;
    s.line_source = true;
}

// A line file that names itself after -r would start over for ever. Each
// replaced source used to keep its descriptor until the opens failed; they
// are closed now, so a fixed count of replacements ends such a loop. Standard
// input counts like a file, so its lines act as the same lines in a file.
constexpr int max_abandoned = 1000;

bool open_line_file(emitter& s, const char* name) {
    if (s.line_source && ++s.abandoned > max_abandoned)
        return false;
    std::FILE* f = std::fopen(name, "r");
    if (f == nullptr)
        return false;
    drop_line_source(s);
    s.in = f;
    s.line_source = true;
    s.by_blocks = std::ftell(f) == 0;
    return true;
}

// The copy reads through a stream of its own, so an active line source
// resumes after it. It moves a block at a time; a text stream still
// translates line ends as it reads.
bool copy_raw(emitter& s, const char* name) {
    std::FILE* src = std::fopen(name, "r");
    if (src == nullptr)
        return false;
    bool ok = true;
    char block[65536];
    std::size_t n;
    while (ok && (n = get_block(block, sizeof block, src)) > 0)
        ok = emit_bytes(s, block, n);
    ok = ok && !std::ferror(src);
    std::fclose(src);
    return ok;
}

bool decode_hex(emitter& s, const char* text) {
    unsigned acc = 1; // the leading 1 counts the digits held
    for (; *text != '\0'; ++text) {
        const int v = hex_value(*text);
        if (v < 0)
            return false;
        acc = acc * 16u + static_cast<unsigned>(v);
        if (acc > 0xFFu) {
            if (!emit_char(s, static_cast<int>(acc & 0xFFu)))
                return false;
            acc = 1;
        }
    }
    s.pending = 0;
    return true;
}

bool write_ident_tail(emitter& s) {
    if (s.name_param == nullptr)
        return true;
    const char* p = s.name_param + std::strlen(s.name_param);
    while (p != s.name_param && is_ident_char(p[-1]))
        --p;
    return emit_text(s, p);
}

bool write_name_param(emitter& s) { return s.name_param == nullptr || emit_text(s, s.name_param); }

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
        when = std::time(nullptr);
        if (when != static_cast<std::time_t>(-1))
            t = std::localtime(&when);
    }
    if (t == nullptr)
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %02d:%02d:%02d %lld\n", days[t->tm_wday],
                  months[t->tm_mon], t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec,
                  static_cast<long long>(t->tm_year) + 1900);
    text[24] = '\0';
    return emit_text(s, text);
}

bool write_upper(emitter& s, const char* text) {
    for (; *text != '\0'; ++text)
        if (!emit_char(s, to_upper(*text)))
            return false;
    return true;
}

bool write_plain(emitter& s, const char* item) {
    if (s.hex_items)
        return decode_hex(s, item);
    if (s.space_pending && !emit_char(s, ' '))
        return false;
    s.space_pending = true;
    return emit_text(s, item);
}

// -q and -Q (also -l and the raised forms) with text attached write it at once.
bool quote_option(emitter& s, char kind, const char* attached) {
    if (*attached == '\0') {
        s.pending = kind;
        return true;
    }
    return emit_text(s, attached) && (kind == 'q' || emit_char(s, ' '));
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
    case 'i': use_stdin_lines(s); return true;
    case 'l': case 'Q': return quote_option(s, 'Q', attached);
    case 'q': return quote_option(s, 'q', attached);
    case 'r': case 'R': case 'u': case 'x': s.pending = c; return true;
    case 's': return emit_char(s, ' ');
    case 'X': s.hex_items = true; return true;
    default: return true; // unknown options are ignored
    }
    // clang-format on
}

bool do_operand(emitter& s, const char* item) {
    const char kind = s.pending;
    if (kind == 0 || kind == '-')
        return write_plain(s, item);
    s.pending = 0;
    switch (kind) {
    case 'q': return emit_text(s, item);
    case 'Q': return emit_text(s, item) && emit_char(s, ' ');
    case 'r': return open_line_file(s, item);
    case 'R': return copy_raw(s, item);
    case 'u': return write_upper(s, item);
    default: return decode_hex(s, item);
    }
}

bool interpret_item(emitter& s, const char* item) {
    if (s.pending == 0 && item[0] == '-')
        return do_option(s, item);
    return do_operand(s, item);
}

bool run_items(emitter& s) {
    for (;;) {
        const char* item = nullptr;
        if (!next_item(s, item))
            return false;
        if (item == nullptr)
            return true;
        if (!interpret_item(s, item))
            return false;
    }
}

// The output is checked at the end: a failed flush or close is a failure.
bool finish_run(emitter& s) {
    if (s.final_newline && !emit_char(s, '\n'))
        return false;
    if (s.out == s.std_out)
        return std::fflush(s.out) == 0 && !std::ferror(s.out);
    std::FILE* f = s.out;
    s.out = s.std_out;
    return std::fclose(f) == 0;
}

// Closes what the run opened and still holds; standard streams stay open,
// with what was written flushed.
void release_streams(emitter& s) {
    drop_line_source(s);
    if (s.out != s.std_out && s.out != nullptr)
        std::fclose(s.out);
    else
        std::fflush(s.std_out);
    s.out = s.std_out;
}

} // namespace

int tellit_run(int argc, char** argv, std::FILE* std_in, std::FILE* std_out) {
    emitter s(argc, argv, std_in, std_out);
    const bool ok = parse_head(s) && open_output(s) && run_items(s) && finish_run(s);
    release_streams(s);
    return ok ? 0 : 1;
}
