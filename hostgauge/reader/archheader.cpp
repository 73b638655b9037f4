// archheader: writes the architecture header, in hostgauge's layout, from the
// records of a compiled probe object or from a header that hostgauge wrote,
// with the values that only a run shows given as NAME=VALUE.
#include "input_kind.h"
#include "layout.h"
#include "output.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef TELLGAUGE_VERSION
#define TELLGAUGE_VERSION "unknown"
#endif

namespace {

using layout::form;
using layout::kind;
using layout::row;
constexpr std::size_t entries = layout::count;

constexpr std::string_view first_line = TELLGAUGE_FIRST_LINE;
constexpr std::string_view records_begin = TELLGAUGE_RECORDS_BEGIN;
constexpr std::string_view records_end = TELLGAUGE_RECORDS_END;
// The first line of every version of the records, this one's included.
constexpr std::string_view records_any = "tellgauge probe records ";
constexpr std::size_t bytes_size = TELLGAUGE_BYTES_BLOCK * TELLGAUGE_BYTES_BLOCKS;
// Far above any probe object or header, so that a wrong input is not read
// whole into memory.
constexpr std::uintmax_t input_bound = 64u << 20;

// One architecture's header: its line end and each entry's value text, empty
// where the value is known only on the target.
struct header {
    std::string eol = "\n";
    std::string values[entries];
};

// A failure's message, without the program name; empty on success.
using failure = std::string;

std::string banner(const char* title) {
    return std::string("\t /* ---------------- ") + title + " ---------------- */";
}

std::string unknown_line(const char* name) {
    return std::string("/* ") + name + " is known only on the target */";
}

std::string max_text(const char* type, int size) {
    char text[128];
    std::snprintf(text, sizeof text, layout::max_format, type, layout::ff_digits(size), "", type);
    std::string s = text;
    s.pop_back(); // the newline
    return s;
}

// The header's lines, without their ends.
std::vector<std::string> header_lines(const header& h) {
    std::vector<std::string> lines{std::string(first_line)};
    for (std::size_t i = 0; i < entries; ++i) {
        const layout::entry& r = layout::rows[i];
        if (r.section) {
            lines.emplace_back();
            lines.push_back(banner(r.section));
            lines.emplace_back();
        }
        lines.push_back(h.values[i].empty() ? unknown_line(r.name)
                                            : std::string("#define ") + r.name + " " + h.values[i]);
    }
    return lines;
}

bool power_of_two(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// Whether n is a value hostgauge can write for a row of form f. Values given
// are held to the same.
bool in_range(form f, long long n) {
    switch (f) {
    case form::align:
    case form::size:
        return power_of_two(n) && n <= 16;
    case form::log2:
        return n >= 0 && n <= 4;
    case form::float_bits:
        return n == TELLGAUGE_MANTISSA_FLOAT(1) || n == TELLGAUGE_MANTISSA_FLOAT(0);
    case form::double_bits:
        return n == TELLGAUGE_MANTISSA_DOUBLE(1) || n == TELLGAUGE_MANTISSA_DOUBLE(0);
    case form::cache:
        return power_of_two(n) && n >= 512 && n <= 1048576;
    case form::bit:
        return n == 0 || n == 1;
    case form::rshift:
        return n >= 0 && n <= 2;
    case form::max:
    case form::fixed:
        break;
    }
    return false;
}

const char* range_text(form f) {
    switch (f) {
    case form::cache:
        return "a power of two from 512 to 1048576";
    case form::bit:
        return "0 or 1";
    default:
        return "";
    }
}

// Digits alone, as a number; values past any row's range all read as one
// past the largest int, which every range refuses.
bool digits_value(std::string_view digits, long long& n) {
    if (digits.empty())
        return false;
    n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        if (n <= 2147483647LL)
            n = n * 10 + (c - '0');
    }
    return true;
}

// A decimal number as hostgauge writes it: no sign, no leading zero.
bool canonical_number(std::string_view text, long long& n) {
    return digits_value(text, n) && (text.size() == 1 || text[0] != '0');
}

// unsigned char is one byte by definition.
int max_size(const layout::entry& r) { return r.id == row::ARCH_MAX_UCHAR ? 1 : layout::max_bytes; }

// Whether text is a value hostgauge can write in row r.
bool header_value(const layout::entry& r, std::string_view text) {
    if (r.what == form::fixed)
        return text == r.text;
    if (r.what == form::max) {
        for (int size = 1; size <= max_size(r); ++size)
            if (text == max_text(r.text, size))
                return true;
        return false;
    }
    long long n = 0;
    return canonical_number(text, n) && in_range(r.what, n);
}

std::size_t index_of(row id) {
    for (std::size_t i = 0; i < entries; ++i)
        if (layout::rows[i].id == id)
            return i;
    return entries;
}

const std::string& value_of(const header& h, row id) { return h.values[index_of(id)]; }

int number_of(const header& h, row id) { return std::stoi(value_of(h, id)); }

// What the rows say of each other: the mantissa widths follow the IEEE test,
// nothing is aligned past its size, the digits of ARCH_MAX_USHORT are those
// of the size of short, and the second-level cache is not below the first.
failure consistent(const header& h) {
    const int ieee = number_of(h, row::ARCH_FLOATS_ARE_IEEE);
    if (number_of(h, row::ARCH_FLOAT_MANTISSA_BITS) != TELLGAUGE_MANTISSA_FLOAT(ieee) ||
        number_of(h, row::ARCH_DOUBLE_MANTISSA_BITS) != TELLGAUGE_MANTISSA_DOUBLE(ieee))
        return "the mantissa widths do not follow ARCH_FLOATS_ARE_IEEE " + std::to_string(ieee);
    const row pairs[][2] = {{row::ARCH_ALIGN_PTR_MOD, row::ARCH_SIZEOF_PTR},
                            {row::ARCH_ALIGN_FLOAT_MOD, row::ARCH_SIZEOF_FLOAT},
                            {row::ARCH_ALIGN_DOUBLE_MOD, row::ARCH_SIZEOF_DOUBLE}};
    for (const auto& pair : pairs)
        if (number_of(h, pair[0]) > number_of(h, pair[1]))
            return std::string(layout::rows[index_of(pair[0])].name) + " exceeds " +
                   layout::rows[index_of(pair[1])].name;
    const int short_size = 1 << number_of(h, row::ARCH_LOG2_SIZEOF_SHORT);
    if (short_size > layout::max_bytes ||
        value_of(h, row::ARCH_MAX_USHORT) != max_text("unsigned short", short_size))
        return "ARCH_MAX_USHORT does not have the digits of ARCH_LOG2_SIZEOF_SHORT";
    const std::string& c1 = value_of(h, row::ARCH_CACHE1_SIZE);
    const std::string& c2 = value_of(h, row::ARCH_CACHE2_SIZE);
    if (!c1.empty() && !c2.empty() && std::stoll(c2) < std::stoll(c1))
        return "ARCH_CACHE2_SIZE " + c2 + " is below ARCH_CACHE1_SIZE " + c1;
    return {};
}

std::string too_large(const char* path) {
    return std::string("can't read ") + path +
           ": larger than 64 MiB, so neither a probe object nor a header";
}

// Reads a regular file of at most input_bound bytes whole: anything else
// (a FIFO, a device, a directory) is no probe object or header, and reading
// it could wait forever or never end. A file that tells its size past the
// bound is refused unread.
failure read_file(const char* path, std::string& data) {
    if (kind_of(path) == input_kind::other)
        return std::string("can't read ") + path + ": not a regular file";
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return std::string("can't read ") + path;
    const long size = std::fseek(in, 0, SEEK_END) == 0 ? std::ftell(in) : -1L;
    std::rewind(in);
    if (size > 0 && static_cast<std::uintmax_t>(size) > input_bound) {
        std::fclose(in);
        return too_large(path);
    }
    char block[65536];
    std::size_t got = 0;
    while (data.size() <= input_bound && (got = std::fread(block, 1, sizeof block, in)) > 0)
        data.append(block, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        return std::string("can't read ") + path;
    return data.size() > input_bound ? too_large(path) : failure();
}

// Takes one line, ended by eol, off the front of text.
bool take_line(std::string_view& text, std::string_view eol, std::string_view& line) {
    const std::size_t end = text.find(eol);
    if (end == std::string_view::npos)
        return false;
    line = text.substr(0, end);
    text.remove_prefix(end + eol.size());
    return line.find('\n') == std::string_view::npos;
}

bool merged_header(std::string_view text) {
    return text.find("#error \"the architecture header holds the values of ") !=
           std::string_view::npos;
}

// A header in hostgauge's layout, each value one hostgauge can write, each
// run-only value given or stated unknown; anything else is no header.
bool parse_header(std::string_view text, header& h) {
    h.eol = text.substr(first_line.size(), 2) == "\r\n" ? "\r\n" : "\n";
    std::string_view line;
    if (!take_line(text, h.eol, line) || line != first_line)
        return false;
    for (std::size_t i = 0; i < entries; ++i) {
        const layout::entry& r = layout::rows[i];
        if (r.section) {
            std::string_view empty1, title, empty2;
            if (!take_line(text, h.eol, empty1) || !take_line(text, h.eol, title) ||
                !take_line(text, h.eol, empty2) || !empty1.empty() || !empty2.empty() ||
                title != banner(r.section))
                return false;
        }
        if (!take_line(text, h.eol, line))
            return false;
        const std::string head = std::string("#define ") + r.name + " ";
        if (line.substr(0, head.size()) == head && header_value(r, line.substr(head.size())))
            h.values[i] = line.substr(head.size());
        else if (r.how != kind::run || line != unknown_line(r.name))
            return false;
    }
    return text.empty();
}

// The value of a record: three digits.
bool record_value(std::string_view digits, int& n) {
    if (digits.size() != 3)
        return false;
    long long v = 0;
    if (!digits_value(digits, v))
        return false;
    n = static_cast<int>(v);
    return true;
}

// The header text of a recorded value, if it is one the build can give.
bool recorded_text(const layout::entry& r, int n, std::string& text) {
    switch (r.what) {
    case form::log2:
        if (n < 1 || n > 16)
            return false;
        text = std::to_string(layout::log2_of(n));
        return true;
    case form::max:
        if (n < 1 || n > max_size(r))
            return false;
        text = max_text(r.text, n);
        return true;
    default:
        if (!in_range(r.what, n))
            return false;
        text = std::to_string(n);
        return true;
    }
}

// The byte order and the IEEE test from the stored constants: an int
// holding 1, whose one byte 1 lies at the lowest address on a little-endian
// machine, and the three floats, whose bit patterns are read in the
// machine's byte order.
bool from_bytes(std::string_view bytes, const int recorded[], header& h) {
    const int int_size = recorded[index_of(row::ARCH_LOG2_SIZEOF_INT)];
    const int float_size = recorded[index_of(row::ARCH_SIZEOF_FLOAT)];
    int ones = 0, zeros = 0;
    for (int i = 0; i < int_size; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        ones += b == 1;
        zeros += b == 0;
    }
    if (int_size < 2 || ones != 1 || zeros != int_size - 1)
        return false;
    const int big = 1 - static_cast<unsigned char>(bytes[0]);
    const std::uint32_t bits[3] = TELLGAUGE_IEEE_BITS;
    int ieee = float_size == 4;
    for (std::size_t k = 0; k < 3 && ieee; ++k) {
        std::uint32_t stored = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto b = static_cast<unsigned char>(bytes[TELLGAUGE_BYTES_BLOCK * (k + 1) + i]);
            stored |= static_cast<std::uint32_t>(b) << (big ? 8 * (3 - i) : 8 * i);
        }
        ieee = stored == bits[k];
    }
    h.values[index_of(row::ARCH_IS_BIG_ENDIAN)] = std::to_string(big);
    h.values[index_of(row::ARCH_FLOATS_ARE_IEEE)] = std::to_string(ieee);
    h.values[index_of(row::ARCH_FLOAT_MANTISSA_BITS)] =
        std::to_string(TELLGAUGE_MANTISSA_FLOAT(ieee));
    h.values[index_of(row::ARCH_DOUBLE_MANTISSA_BITS)] =
        std::to_string(TELLGAUGE_MANTISSA_DOUBLE(ieee));
    return true;
}

// One block of records: the stored bytes before it, then its lines from just
// after its first line. Every line must be the one the layout puts there.
bool parse_records(std::string_view bytes, std::string_view text, header& h) {
    std::string_view line;
    if (!take_line(text, "\n", line) || (line != "eol lf" && line != "eol crlf"))
        return false;
    h.eol = line == "eol lf" ? "\n" : "\r\n";
    int recorded[entries] = {};
    for (std::size_t i = 0; i < entries; ++i) {
        const layout::entry& r = layout::rows[i];
        if (r.how == kind::fixed)
            h.values[i] = r.text;
        if (r.how != kind::compiled && r.how != kind::machine)
            continue;
        const std::string head = std::string(r.name) + " ";
        if (!take_line(text, "\n", line) || line.substr(0, head.size()) != head ||
            !record_value(line.substr(head.size()), recorded[i]) ||
            !recorded_text(r, recorded[i], h.values[i]))
            return false;
    }
    return text.empty() && from_bytes(bytes, recorded, h);
}

bool lto_object(std::string_view data) {
    // LLVM bitcode, bare or in its wrapper; GCC's intermediate language in
    // sections of its own, whose names start entries of a string table.
    return data.substr(0, 4) == "BC\xc0\xde" || data.substr(0, 4) == "\xde\xc0\x17\x0b" ||
           data.find(std::string_view("\0.gnu.lto_", 10)) != std::string_view::npos;
}

// The records of a probe object, found by their first line wherever they lie.
// Copies of one block (debugging information may hold one) count once, and
// a lone copy of the first line, a string of its own, not at all. The NUL
// after each text of a block is dropped. An LTO object
// is refused even where its debugging information holds records: what it
// holds is no object code of the compiler's.
failure read_records(const char* path, std::string_view data, header& h) {
    if (lto_object(data))
        return std::string(path) +
               " is an LTO object, which holds no records: compile the probe without -flto";
    std::string_view block;
    bool other_version = false;
    for (std::size_t at = data.find(records_any); at != std::string_view::npos;
         at = data.find(records_any, at + 1)) {
        if (data.substr(at, records_end.size()) == records_end)
            continue;
        if (data.substr(at, records_begin.size()) != records_begin) {
            other_version = true;
            continue;
        }
        if (data.substr(at + records_begin.size(), 5) != std::string_view("\0eol ", 5))
            continue;
        const std::size_t end = data.find(records_end, at);
        if (end == std::string_view::npos || at < bytes_size)
            return std::string(path) + ": the probe's records are damaged";
        const std::string_view found = data.substr(at - bytes_size, end - at + bytes_size);
        std::string text;
        for (const char c : found.substr(bytes_size + records_begin.size()))
            if (c != '\0')
                text += c;
        header got;
        if (!parse_records(found.substr(0, bytes_size), text, got))
            return std::string(path) + ": the probe's records are damaged";
        if (!block.empty() && found != block)
            return std::string(path) + " holds the records of more than one build of the probe";
        block = found;
        h = got;
    }
    if (!block.empty())
        return {};
    if (other_version)
        return std::string(path) + " holds the records of another version of the probe: compile "
                                   "the tellgauge_probe.c of this archheader's tellgauge";
    return std::string(path) +
           " holds no probe records: neither an object of the probe (stripped?) nor a header "
           "hostgauge or archheader wrote";
}

failure read_input(const char* path, header& h) {
    std::string data;
    if (failure f = read_file(path, data); !f.empty())
        return f;
    if (std::string_view(data).substr(0, first_line.size()) == first_line) {
        if (merged_header(data))
            return std::string(path) + " is a merged header: give the headers or probe objects "
                                       "it was merged from";
        if (!parse_header(data, h))
            return std::string(path) + " is not a header in hostgauge's layout";
        if (failure f = consistent(h); !f.empty())
            return std::string(path) + ": " + f;
        return {};
    }
    if (failure f = read_records(path, data, h); !f.empty())
        return f;
    if (failure f = consistent(h); !f.empty())
        return std::string(path) + ": the probe's records are damaged: " + f;
    return {};
}

bool identifier(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (const char c : text)
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A name that an #if cannot test with defined(): the operator itself and the
// preprocessor's own __has_ operators and variadic names.
bool preprocessor_name(std::string_view name) {
    return name == "defined" || name.substr(0, 6) == "__has_" || name == "__VA_ARGS__" ||
           name == "__VA_OPT__";
}

bool is_pin(const char* arg) {
    const char* eq = std::strchr(arg, '=');
    return eq && identifier(std::string_view(arg, static_cast<std::size_t>(eq - arg)));
}

std::string givable() {
    std::vector<const char*> names;
    for (const layout::entry& r : layout::rows)
        if (r.how == kind::run)
            names.push_back(r.name);
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i)
        s += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
}

failure pin(const char* arg, header& h, bool given[]) {
    const std::string_view text = arg;
    const std::string_view name = text.substr(0, text.find('='));
    for (std::size_t i = 0; i < entries; ++i) {
        const layout::entry& r = layout::rows[i];
        if (name != r.name || r.how != kind::run)
            continue;
        if (given[i])
            return std::string(name) + " is given twice";
        long long n = 0;
        if (!digits_value(text.substr(name.size() + 1), n))
            return std::string(arg) + ": the value is not a number";
        if (!in_range(r.what, n))
            return std::string(arg) + ": the value is out of range: " + range_text(r.what);
        h.values[i] = std::to_string(n);
        given[i] = true;
        return {};
    }
    return std::string(name) + " cannot be given; the values that can are " + givable();
}

// Where the headers of several architectures differ, each stands under a
// guard on a macro its compiler predefines; the header stops any other.
struct arch_header {
    const char* macro;
    header h;
};

// Lines that every header shares stand once; a run of lines that differ
// stands as one #if/#elif chain, each header's lines under its macro.
std::vector<std::string> merged_lines(const std::vector<arch_header>& archs) {
    std::vector<std::vector<std::string>> each;
    for (const arch_header& a : archs)
        each.push_back(header_lines(a.h));
    const auto differs = [&](std::size_t k) {
        for (const auto& lines : each)
            if (lines[k] != each[0][k])
                return true;
        return false;
    };
    std::string none = "#if", names;
    for (std::size_t i = 0; i < archs.size(); ++i) {
        none += std::string(i ? " &&" : "") + " !defined(" + archs[i].macro + ")";
        names += std::string(i == 0 ? "" : i + 1 == archs.size() ? " and " : ", ") + archs[i].macro;
    }
    std::vector<std::string> lines{
        each[0][0], none,
        "#error \"the architecture header holds the values of " + names + " only\"", "#endif"};
    for (std::size_t k = 1; k < each[0].size();) {
        if (!differs(k)) {
            lines.push_back(each[0][k++]);
            continue;
        }
        std::size_t end = k;
        while (end < each[0].size() && differs(end))
            ++end;
        for (std::size_t i = 0; i < archs.size(); ++i) {
            lines.push_back(std::string(i ? "#elif" : "#if") + " defined(" + archs[i].macro + ")");
            lines.insert(lines.end(), each[i].begin() + static_cast<std::ptrdiff_t>(k),
                         each[i].begin() + static_cast<std::ptrdiff_t>(end));
        }
        lines.push_back("#endif");
        k = end;
    }
    return lines;
}

// Whole or not at all, as hostgauge writes its header.
failure write_lines(const char* path, const std::vector<std::string>& lines,
                    const std::string& eol) {
    std::FILE* out = nullptr;
    const open_result opened = open_header(path, out, true);
    if (opened == open_result::cannot_open)
        return std::string("can't open ") + path + " for writing";
    if (opened == open_result::cannot_write)
        return std::string("can't write ") + path;
    for (const std::string& line : lines) {
        std::fputs(line.c_str(), out);
        std::fputs(eol.c_str(), out);
    }
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    return finish_header(out, written) ? failure() : std::string("can't write ") + path;
}

constexpr const char* usage = "usage: archheader OUTPUT INPUT [NAME=VALUE ...]; "
                              "archheader -m OUTPUT MACRO INPUT [MACRO INPUT ...]";

constexpr const char* help =
    "usage: archheader OUTPUT INPUT [NAME=VALUE ...]\n"
    "       archheader -m OUTPUT MACRO INPUT [MACRO INPUT ...]\n"
    "       archheader --help | --version\n"
    "Writes OUTPUT, the architecture header in hostgauge's layout, from INPUT: an\n"
    "object compiled from tellgauge_probe.c for the target, or a header that\n"
    "hostgauge or archheader (without -m) wrote. NAME=VALUE gives a value that\n"
    "only a run shows: ARCH_CACHE1_SIZE, ARCH_CACHE2_SIZE, ARCH_PTRS_ARE_SIGNED or\n"
    "ARCH_CAN_SHIFT_FULL_LONG. With -m, merges the headers of several targets,\n"
    "each under a macro its compiler predefines. See archheader(1).\n";

// -m OUTPUT MACRO INPUT ...: argv from the output on.
failure merge(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0)
        return usage;
    std::vector<arch_header> archs;
    for (int i = 1; i < argc; i += 2) {
        if (!identifier(argv[i]) || preprocessor_name(argv[i]))
            return std::string(argv[i]) + " is no macro name";
        for (const arch_header& a : archs)
            if (std::strcmp(a.macro, argv[i]) == 0)
                return std::string(argv[i]) + " is given twice";
        archs.push_back({argv[i], {}});
        if (failure f = read_input(argv[i + 1], archs.back().h); !f.empty())
            return f;
        if (archs.back().h.eol != archs[0].h.eol)
            return std::string(argv[i + 1]) + " has other line ends than " + argv[2] +
                   ": a Windows target's header shares no file with another's";
    }
    return write_lines(argv[0], merged_lines(archs), archs[0].h.eol);
}

failure run(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "-m") == 0)
        return merge(argc - 2, argv + 2);
    std::vector<const char*> paths, pins;
    for (int i = 1; i < argc; ++i)
        (is_pin(argv[i]) ? pins : paths).push_back(argv[i]);
    if (paths.size() != 2)
        return usage;
    header h;
    bool given[entries] = {};
    for (const char* arg : pins)
        if (failure f = pin(arg, h, given); !f.empty())
            return f;
    header input;
    if (failure f = read_input(paths[1], input); !f.empty())
        return f;
    for (std::size_t i = 0; i < entries; ++i)
        if (!given[i])
            h.values[i] = input.values[i];
    h.eol = input.eol;
    if (failure f = consistent(h); !f.empty())
        return f;
    return write_lines(paths[0], header_lines(h), h.eol);
}

// --help and --version, on standard output; a write error is a failure.
int info(const char* text) {
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    if (written)
        return 0;
    std::fprintf(stderr, "archheader: can't write standard output\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    ignore_write_signals();
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0)
        return info(help);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
        return info("archheader (tellgauge) " TELLGAUGE_VERSION "\n");
    const failure f = run(argc, argv);
    if (f.empty())
        return 0;
    std::fprintf(stderr, "archheader: %s\n", f.c_str());
    return 1;
}
