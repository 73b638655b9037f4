// hostgauge: writes a C header of ARCH_ definitions describing how the compiler
// that built it lays out scalar types and how the machine running it behaves.
#include "hostgauge.h"
#include "output.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define HOSTGAUGE_MACHINE_SHIFT __attribute__((no_sanitize("shift"), noinline))
#else
#define HOSTGAUGE_MACHINE_SHIFT
#endif

namespace {

// All-ones digits for the unsigned maxima: N bytes take the last 2 * N.
const char ff_str[] = "ffffffffffffffff";

// Base-2 logarithm of the sizes 1, 2, 4, 8 and 16; 0 for every other size.
const int log2s[17] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4};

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
    volatile float zero = 0.0f;
    volatile float plus_one = 1.0f;
    volatile float minus_one = -1.0f;
};

void section(std::FILE* out, const char* title) {
    std::fprintf(out, "\n\t /* ---------------- %s ---------------- */\n\n", title);
}

void define(std::FILE* out, const char* name) { std::fprintf(out, "#define %s ", name); }

void define_int(std::FILE* out, const char* name, int value) {
    std::fprintf(out, "#define %s %d\n", name, value);
}

template <class T> struct after_char {
    char c;
    T t;
};

// Distance from a char at the start of a structure to the T that follows it.
template <class T> int align_of() { return static_cast<int>(offsetof(after_char<T>, t)); }

// Sizes past the table have no entry; they write 0 like any other size that
// is not a power of two.
int log2_of(std::size_t size) { return size < sizeof log2s / sizeof log2s[0] ? log2s[size] : 0; }

// The expression for the largest value of an unsigned type of size bytes.
void define_max(std::FILE* out, const char* name, const char* type, std::size_t size) {
    define(out, name);
    std::fprintf(out, "((%s)0x%s + (%s)0)\n", type, ff_str + (sizeof ff_str - 1 - 2 * size), type);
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
    return stored_as(p.zero, 0x00000000u) && stored_as(p.plus_one, 0x3F800000u) &&
                   stored_as(p.minus_one, 0xBF800000u)
               ? 1
               : 0;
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
    if (first2 != -1 || second1 != -1 || second2 != -1)
        return 0;
    return first1 != -1 ? 1 : 2;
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

void alignments_section(std::FILE* out) {
    section(out, "Scalar alignments");
    define_int(out, "ARCH_ALIGN_SHORT_MOD", align_of<short>());
    define_int(out, "ARCH_ALIGN_INT_MOD", align_of<int>());
    define_int(out, "ARCH_ALIGN_LONG_MOD", align_of<long>());
    define_int(out, "ARCH_ALIGN_PTR_MOD", align_of<char*>());
    define_int(out, "ARCH_ALIGN_FLOAT_MOD", align_of<float>());
    define_int(out, "ARCH_ALIGN_DOUBLE_MOD", align_of<double>());
}

void sizes_section(std::FILE* out, int ieee) {
    section(out, "Scalar sizes");
    define_int(out, "ARCH_LOG2_SIZEOF_SHORT", log2_of(sizeof(short)));
    define_int(out, "ARCH_LOG2_SIZEOF_INT", log2_of(sizeof(int)));
    define_int(out, "ARCH_LOG2_SIZEOF_LONG", log2_of(sizeof(long)));
    define_int(out, "ARCH_SIZEOF_PTR", static_cast<int>(sizeof(char*)));
    define_int(out, "ARCH_SIZEOF_FLOAT", static_cast<int>(sizeof(float)));
    define_int(out, "ARCH_SIZEOF_DOUBLE", static_cast<int>(sizeof(double)));
    define_int(out, "ARCH_FLOAT_MANTISSA_BITS", ieee ? 24 : 15);
    define_int(out, "ARCH_DOUBLE_MANTISSA_BITS", ieee ? 53 : 47);
}

void max_values_section(std::FILE* out) {
    static_assert(sizeof(unsigned short) <= (sizeof ff_str - 1) / 2, "ff_str is too short");
    section(out, "Unsigned max values");
    define_max(out, "ARCH_MAX_UCHAR", "unsigned char", sizeof(unsigned char));
    define_max(out, "ARCH_MAX_USHORT", "unsigned short", sizeof(unsigned short));
    define(out, "ARCH_MAX_UINT");
    std::fprintf(out, "((unsigned int)~0 + (unsigned int)0)\n");
    define(out, "ARCH_MAX_ULONG");
    std::fprintf(out, "((unsigned long)~0L + (unsigned long)0)\n");
}

int clear_buf(void*, int bsize, int nreps) { return time_clear(buf, bsize, nreps); }

void cache_section(std::FILE* out) {
    section(out, "Cache sizes");
    const cache_sizes sizes = probe_cache_sizes(clear_buf, nullptr);
    define_int(out, "ARCH_CACHE1_SIZE", sizes.level1);
    define_int(out, "ARCH_CACHE2_SIZE", sizes.level2);
}

void misc_section(std::FILE* out, const probe_operands& p, int ieee) {
    section(out, "Miscellaneous");
    define_int(out, "ARCH_IS_BIG_ENDIAN", is_big_endian(p));
    define_int(out, "ARCH_PTRS_ARE_SIGNED", ptrs_are_signed(p));
    define_int(out, "ARCH_FLOATS_ARE_IEEE", ieee);
    define_int(out, "ARCH_ARITH_RSHIFT", arith_rshift(p));
    define_int(out, "ARCH_CAN_SHIFT_FULL_LONG", machine_shift_right(p.ones, p.width) == 0 ? 1 : 0);
    define_int(out, "ARCH_DIV_NEG_POS_TRUNCATES", p.second / 2 == 0 ? 1 : 0);
}

void write_header(std::FILE* out, const probe_operands& p) {
    std::fputs("/* Parameters derived from machine and compiler architecture */\n", out);
    const int ieee = floats_are_ieee(p);
    alignments_section(out);
    sizes_section(out, ieee);
    max_values_section(out);
    cache_section(out);
    misc_section(out, p, ieee);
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
