// Compiled against the header that hostgauge wrote for this build's target:
// what the compiler knows is checked at compile time, the rest at run time.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "arch.h"
#include "greeting.h"

namespace {

template <typename T> struct after_char {
    char c;
    T t;
};

constexpr int log2_of(std::size_t n) { return n <= 1 ? 0 : 1 + log2_of(n / 2); }

static_assert(ARCH_ALIGN_SHORT_MOD == offsetof(after_char<short>, t));
static_assert(ARCH_ALIGN_INT_MOD == offsetof(after_char<int>, t));
static_assert(ARCH_ALIGN_LONG_MOD == offsetof(after_char<long>, t));
static_assert(ARCH_ALIGN_PTR_MOD == offsetof(after_char<void*>, t));
static_assert(ARCH_ALIGN_FLOAT_MOD == offsetof(after_char<float>, t));
static_assert(ARCH_ALIGN_DOUBLE_MOD == offsetof(after_char<double>, t));
static_assert(ARCH_LOG2_SIZEOF_SHORT == log2_of(sizeof(short)));
static_assert(ARCH_LOG2_SIZEOF_INT == log2_of(sizeof(int)));
static_assert(ARCH_LOG2_SIZEOF_LONG == log2_of(sizeof(long)));
static_assert(ARCH_SIZEOF_PTR == sizeof(void*));
static_assert(ARCH_SIZEOF_FLOAT == sizeof(float));
static_assert(ARCH_SIZEOF_DOUBLE == sizeof(double));
static_assert(ARCH_MAX_UCHAR == UCHAR_MAX);
static_assert(ARCH_MAX_USHORT == USHRT_MAX);
static_assert(ARCH_MAX_UINT == UINT_MAX);
static_assert(ARCH_MAX_ULONG == ULONG_MAX);
static_assert(ARCH_FLOATS_ARE_IEEE == (std::numeric_limits<float>::is_iec559 ? 1 : 0));
static_assert(ARCH_IS_BIG_ENDIAN == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0));

bool power_of_two_in_range(long v) { return v >= 512 && v <= 1048576 && (v & (v - 1)) == 0; }

} // namespace

int main() {
    if (!power_of_two_in_range(ARCH_CACHE1_SIZE) || !power_of_two_in_range(ARCH_CACHE2_SIZE) ||
        ARCH_CACHE2_SIZE < ARCH_CACHE1_SIZE) {
        std::fputs("implausible cache sizes\n", stderr);
        return 1;
    }
    std::printf("%s: %d-byte pointers, %s-endian, caches %ld and %ld bytes\n", GREETING,
                ARCH_SIZEOF_PTR, ARCH_IS_BIG_ENDIAN ? "big" : "little", (long)ARCH_CACHE1_SIZE,
                (long)ARCH_CACHE2_SIZE);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
