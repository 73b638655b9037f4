// The architecture header without running the target: compile this file
// with the target's C++ compiler and the build's own flags, -c only (C++20 or
// later), and give the object to archheader. Every value the compiler fixes is
// worked out here as a constant expression and left in the object as text
// records, one constant array of plain bytes, so that the reader finds them
// in any object format and byte order. The values that only a run shows (the
// cache sizes, the full-width shift, the pointer order) are not here.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tellgauge_probe {

// Base-2 logarithm of the sizes 1, 2, 4, 8 and 16; 0 for every other size.
constexpr int log2s[17] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4};
constexpr int log2_of(std::size_t size) {
    return size < sizeof log2s / sizeof log2s[0] ? log2s[size] : 0;
}

template <class T> struct after_char {
    char c;
    T t;
};
template <class T> constexpr int align_of() { return static_cast<int>(offsetof(after_char<T>, t)); }

constexpr bool stored_as(float value, std::uint32_t bits) {
    if constexpr (sizeof(float) != sizeof(std::uint32_t))
        return false;
    else
        return std::bit_cast<std::uint32_t>(value) == bits;
}
constexpr bool ieee =
    stored_as(0.0f, 0x00000000u) && stored_as(1.0f, 0x3F800000u) && stored_as(-1.0f, 0xBF800000u);

// The byte at the lowest address of an int holding 1.
struct int_bytes {
    unsigned char b[sizeof(int)];
};
constexpr int big_endian = 1 - std::bit_cast<int_bytes>(1).b[0];

constexpr long first = -1;
constexpr int second = -1;
constexpr int arith_rshift = (first >> 2) != -1 || (second >> 1) != -1 || (second >> 2) != -1 ? 0
                             : (first >> 1) != -1                                             ? 1
                                                                                              : 2;

struct text {
    char bytes[4096] = {};
    std::size_t size = 0;

    constexpr text& put(const char* s) {
        while (*s)
            bytes[size++] = *s++;
        return *this;
    }
    constexpr text& put(int v) {
        char digits[12] = {};
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n > 0)
            bytes[size++] = digits[--n];
        return *this;
    }
    constexpr text& record(const char* name, int v) { return put(name).put(" ").put(v).put("\n"); }
    // The digit expression of an unsigned type of size bytes.
    constexpr text& max_record(const char* name, const char* type, std::size_t type_size) {
        put(name).put(" ((").put(type).put(")0x");
        for (std::size_t i = 0; i < type_size; ++i)
            put("ff");
        return put(" + (").put(type).put(")0)\n");
    }
};

// The records, in the header's order; the reader takes the layout from there.
constexpr text records() {
    text t;
    t.put("tellgauge probe records 1\n");
    // A Windows program writes its header as a text stream.
#if defined(_WIN32)
    t.put("eol crlf\n");
#else
    t.put("eol lf\n");
#endif
    t.record("ARCH_ALIGN_SHORT_MOD", align_of<short>());
    t.record("ARCH_ALIGN_INT_MOD", align_of<int>());
    t.record("ARCH_ALIGN_LONG_MOD", align_of<long>());
    t.record("ARCH_ALIGN_PTR_MOD", align_of<char*>());
    t.record("ARCH_ALIGN_FLOAT_MOD", align_of<float>());
    t.record("ARCH_ALIGN_DOUBLE_MOD", align_of<double>());
    t.record("ARCH_LOG2_SIZEOF_SHORT", log2_of(sizeof(short)));
    t.record("ARCH_LOG2_SIZEOF_INT", log2_of(sizeof(int)));
    t.record("ARCH_LOG2_SIZEOF_LONG", log2_of(sizeof(long)));
    t.record("ARCH_SIZEOF_PTR", static_cast<int>(sizeof(char*)));
    t.record("ARCH_SIZEOF_FLOAT", static_cast<int>(sizeof(float)));
    t.record("ARCH_SIZEOF_DOUBLE", static_cast<int>(sizeof(double)));
    t.record("ARCH_FLOAT_MANTISSA_BITS", ieee ? 24 : 15);
    t.record("ARCH_DOUBLE_MANTISSA_BITS", ieee ? 53 : 47);
    t.max_record("ARCH_MAX_UCHAR", "unsigned char", sizeof(unsigned char));
    t.max_record("ARCH_MAX_USHORT", "unsigned short", sizeof(unsigned short));
    t.put("ARCH_MAX_UINT ((unsigned int)~0 + (unsigned int)0)\n");
    t.put("ARCH_MAX_ULONG ((unsigned long)~0L + (unsigned long)0)\n");
    t.record("ARCH_IS_BIG_ENDIAN", big_endian);
    t.record("ARCH_FLOATS_ARE_IEEE", ieee ? 1 : 0);
    t.record("ARCH_ARITH_RSHIFT", arith_rshift);
    t.record("ARCH_DIV_NEG_POS_TRUNCATES", second / 2 == 0 ? 1 : 0);
    t.put("tellgauge probe records end\n");
    return t;
}

constexpr text all = records();

struct record_bytes {
    char bytes[all.size];
};
constexpr record_bytes trimmed() {
    record_bytes r{};
    for (std::size_t i = 0; i < all.size; ++i)
        r.bytes[i] = all.bytes[i];
    return r;
}

// External, so that every compiler emits it; constinit, so that its bytes are
// in the object and not made when a program starts.
extern const record_bytes records_in_object;
constinit const record_bytes records_in_object = trimmed();

} // namespace tellgauge_probe
