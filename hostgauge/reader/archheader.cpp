// archheader: writes the architecture header, in hostgauge's layout, from the
// records of a compiled probe object or from a header that hostgauge wrote,
// with the values that only a run shows given as NAME=VALUE.
#include "output.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One line of the layout that carries a value. run_only: known only where
// the program runs, so never in the probe's records and the only values
// that can be given.
struct entry {
    const char* section; // the banner before it, when it opens a section
    const char* name;
    bool run_only;
};

constexpr entry layout[] = {
    {"Scalar alignments", "ARCH_ALIGN_SHORT_MOD", false},
    {nullptr, "ARCH_ALIGN_INT_MOD", false},
    {nullptr, "ARCH_ALIGN_LONG_MOD", false},
    {nullptr, "ARCH_ALIGN_PTR_MOD", false},
    {nullptr, "ARCH_ALIGN_FLOAT_MOD", false},
    {nullptr, "ARCH_ALIGN_DOUBLE_MOD", false},
    {"Scalar sizes", "ARCH_LOG2_SIZEOF_SHORT", false},
    {nullptr, "ARCH_LOG2_SIZEOF_INT", false},
    {nullptr, "ARCH_LOG2_SIZEOF_LONG", false},
    {nullptr, "ARCH_SIZEOF_PTR", false},
    {nullptr, "ARCH_SIZEOF_FLOAT", false},
    {nullptr, "ARCH_SIZEOF_DOUBLE", false},
    {nullptr, "ARCH_FLOAT_MANTISSA_BITS", false},
    {nullptr, "ARCH_DOUBLE_MANTISSA_BITS", false},
    {"Unsigned max values", "ARCH_MAX_UCHAR", false},
    {nullptr, "ARCH_MAX_USHORT", false},
    {nullptr, "ARCH_MAX_UINT", false},
    {nullptr, "ARCH_MAX_ULONG", false},
    {"Cache sizes", "ARCH_CACHE1_SIZE", true},
    {nullptr, "ARCH_CACHE2_SIZE", true},
    {"Miscellaneous", "ARCH_IS_BIG_ENDIAN", false},
    {nullptr, "ARCH_PTRS_ARE_SIGNED", true},
    {nullptr, "ARCH_FLOATS_ARE_IEEE", false},
    {nullptr, "ARCH_ARITH_RSHIFT", false},
    {nullptr, "ARCH_CAN_SHIFT_FULL_LONG", true},
    {nullptr, "ARCH_DIV_NEG_POS_TRUNCATES", false},
};
constexpr std::size_t entries = sizeof layout / sizeof layout[0];

constexpr std::string_view first_line =
    "/* Parameters derived from machine and compiler architecture */";
constexpr std::string_view records_begin = "tellgauge probe records 1\n";
constexpr std::string_view records_end = "tellgauge probe records end\n";
constexpr const char* givable = "ARCH_CACHE1_SIZE, ARCH_CACHE2_SIZE, ARCH_PTRS_ARE_SIGNED and "
                                "ARCH_CAN_SHIFT_FULL_LONG";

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

// The header's lines, without their ends.
std::vector<std::string> header_lines(const header& h) {
    std::vector<std::string> lines{std::string(first_line)};
    for (std::size_t i = 0; i < entries; ++i) {
        if (layout[i].section) {
            lines.emplace_back();
            lines.push_back(banner(layout[i].section));
            lines.emplace_back();
        }
        lines.push_back(h.values[i].empty()
                            ? unknown_line(layout[i].name)
                            : std::string("#define ") + layout[i].name + " " + h.values[i]);
    }
    return lines;
}

bool plain_text(std::string_view value) {
    if (value.empty())
        return false;
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

failure read_file(const char* path, std::string& data) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return std::string("can't read ") + path;
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        data.append(block, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return failed ? std::string("can't read ") + path : failure();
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

// A header in hostgauge's layout, with each run-only value given or
// stated unknown; anything else is no header.
bool parse_header(std::string_view text, header& h) {
    h.eol = text.substr(first_line.size(), 2) == "\r\n" ? "\r\n" : "\n";
    std::string_view line;
    if (!take_line(text, h.eol, line) || line != first_line)
        return false;
    for (std::size_t i = 0; i < entries; ++i) {
        if (layout[i].section) {
            std::string_view empty1, title, empty2;
            if (!take_line(text, h.eol, empty1) || !take_line(text, h.eol, title) ||
                !take_line(text, h.eol, empty2) || !empty1.empty() || !empty2.empty() ||
                title != banner(layout[i].section))
                return false;
        }
        if (!take_line(text, h.eol, line))
            return false;
        const std::string head = std::string("#define ") + layout[i].name + " ";
        if (line.substr(0, head.size()) == head && plain_text(line.substr(head.size())))
            h.values[i] = line.substr(head.size());
        else if (!layout[i].run_only || line != unknown_line(layout[i].name))
            return false;
    }
    return text.empty();
}

// One block of records, from just after its first line.
bool parse_records(std::string_view text, header& h) {
    std::string_view line;
    if (!take_line(text, "\n", line) || (line != "eol lf" && line != "eol crlf"))
        return false;
    h.eol = line == "eol lf" ? "\n" : "\r\n";
    for (std::size_t i = 0; i < entries; ++i) {
        if (layout[i].run_only)
            continue;
        const std::string head = std::string(layout[i].name) + " ";
        if (!take_line(text, "\n", line) || line.substr(0, head.size()) != head ||
            !plain_text(line.substr(head.size())))
            return false;
        h.values[i] = line.substr(head.size());
    }
    return text.empty();
}

bool lto_object(std::string_view data) {
    // LLVM bitcode, bare or in its wrapper; GCC's intermediate language in
    // sections of its own.
    return data.substr(0, 4) == "BC\xc0\xde" || data.substr(0, 4) == "\xde\xc0\x17\x0b" ||
           data.find(".gnu.lto_") != std::string_view::npos;
}

// The records of a probe object, found by their first line wherever they lie.
// Copies of one block (debugging information may hold one) count once. An
// LTO object is refused even where its debugging information holds records:
// what it holds is no object code of the compiler's.
failure read_records(const char* path, std::string_view data, header& h) {
    if (lto_object(data))
        return std::string(path) +
               " is an LTO object, which holds no records: compile the probe without -flto";
    std::string_view block;
    for (std::size_t at = data.find(records_begin); at != std::string_view::npos;
         at = data.find(records_begin, at + 1)) {
        const std::size_t end = data.find(records_end, at);
        const std::string_view found =
            end == std::string_view::npos ? data.substr(at) : data.substr(at, end - at);
        if (end == std::string_view::npos || !parse_records(found.substr(records_begin.size()), h))
            return std::string(path) + ": the probe's records are damaged";
        if (!block.empty() && found != block)
            return std::string(path) + " holds the records of more than one build of the probe";
        block = found;
    }
    if (!block.empty())
        return {};
    return std::string(path) +
           " holds no probe records: neither an object of the probe (stripped?) nor a header "
           "hostgauge wrote";
}

failure read_input(const char* path, header& h) {
    std::string data;
    if (failure f = read_file(path, data); !f.empty())
        return f;
    if (std::string_view(data).substr(0, first_line.size()) == first_line)
        return parse_header(data, h) ? failure()
                                     : std::string(path) + " is not a header in hostgauge's layout";
    return read_records(path, data, h);
}

// A decimal number of the int that hostgauge writes, in its form.
bool number_text(std::string_view digits, std::string& value) {
    if (digits.empty() || digits.size() > 10)
        return false;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n > INT_MAX)
        return false;
    value = std::to_string(n);
    return true;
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

bool is_pin(const char* arg) {
    const char* eq = std::strchr(arg, '=');
    return eq && identifier(std::string_view(arg, static_cast<std::size_t>(eq - arg)));
}

failure pin(const char* arg, header& h, bool given[]) {
    const std::string_view text = arg;
    const std::string_view name = text.substr(0, text.find('='));
    for (std::size_t i = 0; i < entries; ++i) {
        if (name != layout[i].name || !layout[i].run_only)
            continue;
        if (given[i])
            return std::string(name) + " is given twice";
        if (!number_text(text.substr(name.size() + 1), h.values[i]))
            return std::string(arg) + ": the value is not a number";
        given[i] = true;
        return {};
    }
    return std::string(name) + " cannot be given; the values that can are " + givable;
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

// -m OUTPUT MACRO INPUT ...: argv from the output on.
failure merge(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0)
        return usage;
    std::vector<arch_header> archs;
    for (int i = 1; i < argc; i += 2) {
        if (!identifier(argv[i]))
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
    return write_lines(paths[0], header_lines(h), h.eol);
}

} // namespace

int main(int argc, char** argv) {
    ignore_write_signals();
    const failure f = run(argc, argv);
    if (f.empty())
        return 0;
    std::fprintf(stderr, "archheader: %s\n", f.c_str());
    return 1;
}
