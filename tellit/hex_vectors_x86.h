// The x86 vector steps that the hex kernels (hex_vectors_x86.cpp) and the
// line scans (line_scan_x86.cpp) share. Each function carries its own
// target, so the rest of the build stays with the baseline instruction set.
#pragma once

#include "hex_digits.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#define TELLIT_SSE2 __attribute__((target("sse2")))
#define TELLIT_AVX2 __attribute__((target("avx2")))

namespace tellit_platform::x86 {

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

// What the AVX2 encoding works with, made once for a loop.
struct encode_constants {
    __m256i digits, low4;
};
TELLIT_AVX2 inline encode_constants avx2_encode_constants() {
    return {_mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd',
                             'e', 'f', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                             'c', 'd', 'e', 'f'),
            _mm256_set1_epi8(0x0F)};
}

// The 64 digits of the 32 bytes of x at out.
TELLIT_AVX2 inline void avx2_encode_32(__m256i x, const encode_constants& k, char* out) {
    const __m256i hi =
        _mm256_shuffle_epi8(k.digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), k.low4));
    const __m256i lo = _mm256_shuffle_epi8(k.digits, _mm256_and_si256(x, k.low4));
    // The unpacks work within each 128-bit lane; the permutes put the lanes
    // back in order.
    const __m256i a = _mm256_unpacklo_epi8(hi, lo);
    const __m256i b = _mm256_unpackhi_epi8(hi, lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(a, b, 0x31));
}

// Leaves the upper halves dirty: the caller clears them (_mm256_zeroupper)
// before it leaves the AVX2 code, since code without VEX forms after dirty
// upper halves runs many times slower on some processors.
TELLIT_AVX2 inline std::size_t avx2_encode(const unsigned char* in, std::size_t n, char* out,
                                           bool joined) {
    const encode_constants k = avx2_encode_constants();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        avx2_encode_32(joined ? joined_of(x) : x, k, out + 2 * i);
    }
    return i + sse2_encode(in + i, n - i, out + 2 * i, joined);
}

// The values of 16 digits, and in digits a bit set for each byte that is
// one. A letter is raised by setting 0x20; the decimal digits are taken as
// they are, since setting that bit would make digits of other bytes.
TELLIT_SSE2 inline __m128i values_of(__m128i c, unsigned& digits) {
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i is_a = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(5)), a);
    digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_d, is_a)));
    return _mm_or_si128(_mm_and_si128(is_d, d),
                        _mm_andnot_si128(is_d, _mm_add_epi8(a, _mm_set1_epi8(10))));
}

// The bytes of 16 digit values, one in the low half of each 16-bit unit (x86
// is little-endian: the high digit is the unit's low byte).
TELLIT_SSE2 inline __m128i pairs_of(__m128i v) {
    const __m128i joined = _mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8));
    return _mm_and_si128(joined, _mm_set1_epi16(0x00FF));
}

// 32 digits at a time, each block's bytes stored whole; the first byte that
// is no digit ends it.
TELLIT_SSE2 inline std::size_t sse2_decoded(const char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        unsigned digits0 = 0, digits1 = 0;
        const __m128i v0 =
            values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), digits0);
        const __m128i v1 =
            values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16)), digits1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2),
                         _mm_packus_epi16(pairs_of(v0), pairs_of(v1)));
        const std::uint32_t others = ~static_cast<std::uint32_t>(digits0 | digits1 << 16);
        if (others != 0)
            return i + static_cast<std::size_t>(std::countr_zero(others));
    }
    return tellit::decode_digits(in, n, out, i);
}

// What values_of works with, made once for a loop.
struct digit_constants {
    __m256i zero, case_bit, a, nine, five, ten;
};
TELLIT_AVX2 inline digit_constants avx2_digit_constants() {
    return {_mm256_set1_epi8('0'), _mm256_set1_epi8(0x20), _mm256_set1_epi8('a'),
            _mm256_set1_epi8(9),   _mm256_set1_epi8(5),    _mm256_set1_epi8(10)};
}

TELLIT_AVX2 inline __m256i values_of(__m256i c, const digit_constants& k, std::uint32_t& digits) {
    const __m256i d = _mm256_sub_epi8(c, k.zero);
    const __m256i a = _mm256_sub_epi8(_mm256_or_si256(c, k.case_bit), k.a);
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, k.nine), d);
    const __m256i is_a = _mm256_cmpeq_epi8(_mm256_min_epu8(a, k.five), a);
    digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_d, is_a)));
    return _mm256_blendv_epi8(_mm256_add_epi8(a, k.ten), d, is_d);
}

} // namespace tellit_platform::x86
