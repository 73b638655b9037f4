#include "items.h"

#include "sources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace tellit {
namespace {

// ASCII only, whatever the locale: bytes from 0x80 up are in no class.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decodes digit pairs a room at a time. The bytes completed before a bad
// digit are written; an odd last digit is dropped. The text ends after
// left bytes, before its first NUL.
bool decode_hex(emitter& s, const char* text, std::size_t left) {
    for (;;) {
        const byte_room room = s.put->room(s.w);
        const std::size_t span = std::min(left, 2 * room.size);
        const std::size_t digits = s.w.vectors.decode(text, span, room.at);
        if (put_room(*s.put, s.w, room, digits / 2) < 0 || digits < span)
            return false;
        text += span;
        left -= span;
        if (left == 0) {
            s.pending = 0;
            return true;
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

// Raises a room at a time, each written at once.
bool write_upper(emitter& s, const char* text) {
    while (*text != '\0') {
        const byte_room room = s.put->room(s.w);
        std::size_t n = 0;
        for (; n < room.size && text[n] != '\0'; ++n)
            room.at[n] = to_upper(text[n]);
        if (put_room(*s.put, s.w, room, n) < 0)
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

} // namespace

bool interpret_item(emitter& s, const char* item, std::size_t length) {
    if (s.pending == 0 && item[0] == '-')
        return do_option(s, item);
    return do_operand(s, item, length);
}

// Whole lines that lie next in the source's buffer and are words, not
// options, go out as runs through the writer pair, a buffer at a time,
// while no operand is pending (literal mode holds for a whole run only
// outside hex-items mode). Whatever else comes next (an option, a line too
// long, one holding a NUL or, under -X, anything but digits, the end of the
// buffer) is left to next_item.
bool interpret_whole_lines(emitter& s) {
    const bool literal = s.pending == '-' && !s.hex_items;
    if (s.pending != 0 && !literal)
        return true;
    char* p = nullptr;
    std::size_t n = 0;
    std::size_t taken = 0;
    do {
        if (!s.reader.held(p, n))
            return true;
        const line_run how{s.hex_items, !literal, s.space_pending && !s.hex_items,
                           s.reader.free_before(p)};
        const bool written = s.put->put_lines(s.w, p, n, how, taken);
        s.reader.skip(taken);
        if (!written)
            return false;
        if (taken > 0 && !s.hex_items)
            s.space_pending = true;
    } while (taken > 0);
    return true;
}

} // namespace tellit
