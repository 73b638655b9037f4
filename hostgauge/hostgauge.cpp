// hostgauge: writes a C header of ARCH_ definitions describing how the compiler
// that built it lays out scalar types and how the machine running it behaves.
#include "hostgauge.h"
#include "output.h"
#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define HOSTGAUGE_MACHINE_SHIFT __attribute__((no_sanitize("shift"), noinline))
#else
#define HOSTGAUGE_MACHINE_SHIFT
#endif

namespace {

using layout::form;
using layout::kind;
using layout::row;
static_assert(sizeof(unsigned short) <= layout::max_bytes, "ff_str is too short");

// The one block the cache probe clears.
unsigned char buf[cache_bound];

// The probe operands. Volatile, so every probe reads them when it runs and the
// build can neither fold the operations on them nor drop them.
struct probe_operands {
    volatile int one = 1;
    volatile long first = -1; // first shift operand
    volatile int second = -1; // second shift operand, also the dividend
    volatile unsigned long ones = static_cast<unsigned long>(-1);
    volatile int width = static_cast<int>(sizeof(unsigned long) * 8);
    char* volatile null_ptr = nullptr;
    char* volatile ones_ptr = reinterpret_cast<char*>(std::intptr_t{-1});
    volatile float floats[3] = TELLGAUGE_IEEE_FLOATS;
};

void section(std::FILE* out, const char* title) {
    std::fprintf(out, "\n\t /* ---------------- %s ---------------- */\n\n", title);
}

void define(std::FILE* out, const char* name) { std::fprintf(out, "#define %s ", name); }

void define_int(std::FILE* out, const char* name, int value) {
    std::fprintf(out, "#define %s %d\n", name, value);
}

// The expression for the largest value of an unsigned type of size bytes.
void define_max(std::FILE* out, const char* name, const char* type, int size) {
    define(out, name);
    std::fprintf(out, layout::max_format, type, layout::ff_digits(size), "", type);
}

bool stored_as(float value, std::uint32_t bits) {
    if constexpr (sizeof(float) != sizeof(std::uint32_t)) {
        return false;
    } else {
        std::uint32_t stored = 0;
        std::memcpy(&stored, &value, sizeof stored);
        return stored == bits;
    }
}

int floats_are_ieee(const probe_operands& p) {
    const std::uint32_t bits[3] = TELLGAUGE_IEEE_BITS;
    for (int i = 0; i < 3; ++i)
        if (!stored_as(p.floats[i], bits[i]))
            return 0;
    return 1;
}

int is_big_endian(const probe_operands& p) {
    static_assert(sizeof p.one > 1, "the byte-order probe needs a multi-byte integer");
    const volatile unsigned char* low = reinterpret_cast<const volatile unsigned char*>(&p.one);
    return 1 - low[0];
}

int arith_rshift(const probe_operands& p) {
    const long first1 = p.first >> 1;
    const long first2 = p.first >> 2;
    const int second1 = p.second >> 1;
    const int second2 = p.second >> 2;
    return TELLGAUGE_ARITH_RSHIFT(first1, first2, second1, second2);
}

// A shift by the operand's whole width means nothing portable. The count
// arrives from a volatile through a function that is never inlined, so the
// machine's shift instruction decides; the sanitizer's shift check is off for
// this function alone.
HOSTGAUGE_MACHINE_SHIFT unsigned long machine_shift_right(unsigned long value, int count) {
    return value >> count;
}

// Pointers into no object have no portable order. Both are volatile, so the
// comparison the build emits for pointers decides at run time.
int ptrs_are_signed(const probe_operands& p) { return p.ones_ptr < p.null_ptr ? 1 : 0; }

int clear_buf(void*, int bsize, int nreps) { return time_clear(buf, bsize, nreps); }

// What the run decides. The cache sizes are measured once, when the first
// of them is written.
struct run_state {
    const probe_operands& p;
    int ieee;
    bool measured = false;
    cache_sizes cache{};
};

int run_value(const layout::entry& r, run_state& s) {
    switch (r.id) {
    case row::ARCH_FLOAT_MANTISSA_BITS:
        return TELLGAUGE_MANTISSA_FLOAT(s.ieee);
    case row::ARCH_DOUBLE_MANTISSA_BITS:
        return TELLGAUGE_MANTISSA_DOUBLE(s.ieee);
    case row::ARCH_FLOATS_ARE_IEEE:
        return s.ieee;
    case row::ARCH_IS_BIG_ENDIAN:
        return is_big_endian(s.p);
    case row::ARCH_PTRS_ARE_SIGNED:
        return ptrs_are_signed(s.p);
    case row::ARCH_ARITH_RSHIFT:
        return arith_rshift(s.p);
    case row::ARCH_CAN_SHIFT_FULL_LONG:
        return machine_shift_right(s.p.ones, s.p.width) == 0 ? 1 : 0;
    case row::ARCH_DIV_NEG_POS_TRUNCATES:
        return TELLGAUGE_DIV_TRUNCATES(s.p.second);
    case row::ARCH_CACHE1_SIZE:
    case row::ARCH_CACHE2_SIZE:
        if (!s.measured) {
            s.cache = probe_cache_sizes(clear_buf, nullptr);
            s.measured = true;
        }
        return r.id == row::ARCH_CACHE1_SIZE ? s.cache.level1 : s.cache.level2;
    default:
        return r.value;
    }
}

void write_row(std::FILE* out, const layout::entry& r, run_state& s) {
    if (r.section)
        section(out, r.section);
    if (r.what == form::fixed) {
        define(out, r.name);
        std::fprintf(out, "%s\n", r.text);
    } else if (r.what == form::max) {
        define_max(out, r.name, r.text, r.value);
    } else if (r.what == form::log2) {
        define_int(out, r.name, layout::log2_of(r.value));
    } else {
        define_int(out, r.name, r.how == kind::compiled ? r.value : run_value(r, s));
    }
}

void write_header(std::FILE* out, const probe_operands& p) {
    std::fputs(TELLGAUGE_FIRST_LINE "\n", out);
    run_state s{p, floats_are_ieee(p)};
    for (const layout::entry& r : layout::rows)
        write_row(out, r, s);
}

int write_failure(const char* path, std::FILE* std_err) {
    std::fprintf(std_err, "hostgauge: can't write %s\n", path);
    return 1;
}

// A full disk shows at the flush or the close at the latest; either failing
// means the header is not all there, which must not pass for success, nor
// reach the target in place of the old one.
int close_output(std::FILE* out, const char* path, std::FILE* std_err) {
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    return finish_header(out, written) ? 0 : write_failure(path, std_err);
}

} // namespace

int hostgauge_run(int argc, char** argv, std::FILE* std_err) {
    const char* path = argc > 1 ? argv[1] : nullptr;
    std::FILE* out = nullptr;
    const open_result opened = path ? open_header(path, out) : open_result::cannot_open;
    if (opened == open_result::cannot_open) {
        std::fprintf(std_err, "hostgauge: can't open %s for writing\n", path ? path : "(null)");
        return 1;
    }
    if (opened == open_result::cannot_write)
        return write_failure(path, std_err);
    const probe_operands operands;
    write_header(out, operands);
    return close_output(out, path, std_err);
}
