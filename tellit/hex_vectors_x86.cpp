// SSE2 on every x86-64 (and on 32-bit x86 that has it), AVX2 where the
// processor and the system offer it. Each function carries its own target,
// so the rest of the build stays with the baseline instruction set.
#include "hex_vectors.h"

#include <cpuid.h>
#include <immintrin.h>

// glibc 2.33 on says what it found out at start-up (its header is C, which
// clang will not take as C++).
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif

namespace tellit_platform {
namespace {

#define TELLIT_SSE2 __attribute__((target("sse2")))
#define TELLIT_AVX2 __attribute__((target("avx2")))

// 0 to 9 become '0' to '9'; 10 to 15 get the gap up to 'a' as well.
TELLIT_SSE2 inline __m128i digits_of(__m128i nibbles) {
    const __m128i above_nine = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    const __m128i gap = _mm_and_si128(above_nine, _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), gap);
}

// Newline bytes made spaces, for lines joined as they are encoded.
TELLIT_SSE2 inline __m128i joined_of(__m128i x) {
    const __m128i newlines = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
    return _mm_xor_si128(x, _mm_and_si128(newlines, _mm_set1_epi8('\n' ^ ' ')));
}
TELLIT_AVX2 inline __m256i joined_of(__m256i x) {
    const __m256i newlines = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'));
    return _mm256_xor_si256(x, _mm256_and_si256(newlines, _mm256_set1_epi8('\n' ^ ' ')));
}

TELLIT_SSE2 inline std::size_t sse2_encode(const unsigned char* in, std::size_t n, char* out,
                                           bool joined) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (joined)
            x = joined_of(x);
        const __m128i hi = digits_of(_mm_and_si128(_mm_srli_epi16(x, 4), low4));
        const __m128i lo = digits_of(_mm_and_si128(x, low4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(hi, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
    }
    return i;
}
TELLIT_SSE2 std::size_t sse2_encoded(const unsigned char* in, std::size_t n, char* out) {
    return sse2_encode(in, n, out, false);
}
TELLIT_SSE2 std::size_t sse2_joined(const unsigned char* in, std::size_t n, char* out) {
    return sse2_encode(in, n, out, true);
}

TELLIT_AVX2 inline std::size_t avx2_encode(const unsigned char* in, std::size_t n, char* out,
                                           bool joined) {
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                            'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (joined)
            x = joined_of(x);
        const __m256i hi =
            _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4));
        const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(x, low4));
        // The unpacks work within each 128-bit lane; the permutes put the
        // lanes back in order.
        const __m256i a = _mm256_unpacklo_epi8(hi, lo);
        const __m256i b = _mm256_unpackhi_epi8(hi, lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
    // Code without VEX forms after dirty upper halves runs many times slower
    // on some processors; clear them before leaving the AVX2 code.
    _mm256_zeroupper();
    return i + sse2_encode(in + i, n - i, out + 2 * i, joined);
}
TELLIT_AVX2 std::size_t avx2_encoded(const unsigned char* in, std::size_t n, char* out) {
    return avx2_encode(in, n, out, false);
}
TELLIT_AVX2 std::size_t avx2_joined(const unsigned char* in, std::size_t n, char* out) {
    return avx2_encode(in, n, out, true);
}

// The values of 16 digits, and in valid whether all 16 were digits. A letter
// is raised by setting 0x20; the decimal digits are taken as they are, since
// setting that bit would make digits of other bytes.
TELLIT_SSE2 inline __m128i values_of(__m128i c, bool& valid) {
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i is_a = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(5)), a);
    valid = _mm_movemask_epi8(_mm_or_si128(is_d, is_a)) == 0xFFFF;
    return _mm_or_si128(_mm_and_si128(is_d, d),
                        _mm_andnot_si128(is_d, _mm_add_epi8(a, _mm_set1_epi8(10))));
}

// The bytes of 16 digit values, one in the low half of each 16-bit unit (x86
// is little-endian: the high digit is the unit's low byte).
TELLIT_SSE2 inline __m128i pairs_of(__m128i v) {
    const __m128i joined = _mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8));
    return _mm_and_si128(joined, _mm_set1_epi16(0x00FF));
}

TELLIT_SSE2 std::size_t sse2_decoded(const char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        bool valid0 = false, valid1 = false;
        const __m128i v0 =
            values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), valid0);
        const __m128i v1 =
            values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16)), valid1);
        if (!valid0 || !valid1)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2),
                         _mm_packus_epi16(pairs_of(v0), pairs_of(v1)));
    }
    if (i + 16 <= n) {
        bool valid = false;
        const __m128i v =
            values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), valid);
        if (valid) {
            const __m128i p = pairs_of(v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i / 2), _mm_packus_epi16(p, p));
            i += 16;
        }
    }
    return i;
}

TELLIT_AVX2 inline __m256i values_of(__m256i c, bool& valid) {
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i a =
        _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i is_a = _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_set1_epi8(5)), a);
    valid = _mm256_movemask_epi8(_mm256_or_si256(is_d, is_a)) == -1;
    return _mm256_blendv_epi8(_mm256_add_epi8(a, _mm256_set1_epi8(10)), d, is_d);
}

TELLIT_AVX2 std::size_t avx2_decoded(const char* in, std::size_t n, char* out) {
    // Each 16-bit unit is high digit * 16 + low digit.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        bool valid0 = false, valid1 = false;
        const __m256i v0 =
            values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), valid0);
        const __m256i v1 =
            values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)), valid1);
        if (!valid0 || !valid1)
            break;
        const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(v0, weights),
                                                   _mm256_maddubs_epi16(v1, weights));
        // The pack works within each 128-bit lane; the permute puts the
        // quarters back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    _mm256_zeroupper();
    return i + sse2_decoded(in + i, n - i, out + i / 2);
}

std::size_t none_encoded(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t none_decoded(const char*, std::size_t, char*) { return 0; }

#undef TELLIT_SSE2
#undef TELLIT_AVX2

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

hex_vectors hex_vectors_for(hex_level most) {
    // glibc has asked the processor already; its answer costs nothing more.
#if defined(CPU_FEATURE_ACTIVE)
    const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
    const bool sse2 = CPU_FEATURE_ACTIVE(SSE2);
#else
    const bool avx2 = cpu_has_avx2();
    const bool sse2 = cpu_has_sse2();
#endif
    if (avx2 && most >= hex_level::avx2)
        return {avx2_encoded, avx2_decoded, avx2_joined};
    if (sse2 && most >= hex_level::sse2)
        return {sse2_encoded, sse2_decoded, sse2_joined};
    return {none_encoded, none_decoded, none_encoded};
}

} // namespace tellit_platform
