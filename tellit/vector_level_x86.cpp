// Which x86 vector instructions the processor runs.
#include "vector_level.h"

#include <cpuid.h>

// glibc 2.33 on says what it found out at start-up (its header is C, which
// clang will not take as C++).
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif

namespace tellit_platform {
namespace {

// The processor asked directly: not every compiler runtime has the support
// that __builtin_cpu_supports needs.
[[maybe_unused]] bool cpu_has_sse2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) != 0;
}

// AVX2 needs the system to save the vector registers as well (OSXSAVE, and
// the XMM and YMM states enabled in XCR0).
[[maybe_unused]] bool cpu_has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    unsigned xcr0 = 0, high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    if ((xcr0 & 6) != 6)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
}

} // namespace

vector_level vector_level_at_most(vector_level most) {
    // glibc has asked the processor already; its answer costs nothing more.
#if defined(CPU_FEATURE_ACTIVE)
    const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
    const bool sse2 = CPU_FEATURE_ACTIVE(SSE2);
#else
    const bool avx2 = cpu_has_avx2();
    const bool sse2 = cpu_has_sse2();
#endif
    if (avx2 && most >= vector_level::avx2)
        return vector_level::avx2;
    if (sse2 && most >= vector_level::sse2)
        return vector_level::sse2;
    return vector_level::none;
}

} // namespace tellit_platform
