// SSE2 on every x86-64 (and on 32-bit x86 that has it), AVX2 where the
// processor and the system offer it. Each function carries its own target,
// so the rest of the build stays with the baseline instruction set.
#include "hex_digits.h"
#include "hex_vectors.h"
#include "line_scan.h"

#include <bit>
#include <cpuid.h>
#include <cstdint>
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

// The values of 16 digits, and in digits a bit set for each byte that is
// one. A letter
// is raised by setting 0x20; the decimal digits are taken as they are, since
// setting that bit would make digits of other bytes.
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
TELLIT_SSE2 std::size_t sse2_decoded(const char* in, std::size_t n, char* out) {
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
TELLIT_AVX2 inline __m256i values_of(__m256i c, std::uint32_t& digits) {
    return values_of(c, avx2_digit_constants(), digits);
}

TELLIT_AVX2 std::size_t avx2_decoded(const char* in, std::size_t n, char* out) {
    // Each 16-bit unit is high digit * 16 + low digit.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint32_t digits0 = 0, digits1 = 0;
        const __m256i v0 =
            values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), digits0);
        const __m256i v1 =
            values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)), digits1);
        const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(v0, weights),
                                                   _mm256_maddubs_epi16(v1, weights));
        // The pack works within each 128-bit lane; the permute puts the
        // quarters back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2),
                            _mm256_permute4x64_epi64(packed, 0xD8));
        const std::uint64_t others = ~(digits0 | std::uint64_t{digits1} << 32);
        if (others != 0) {
            _mm256_zeroupper();
            return i + static_cast<std::size_t>(std::countr_zero(others));
        }
    }
    _mm256_zeroupper();
    return i + sse2_decoded(in + i, n - i, out + i / 2);
}

// Bit k of each mask for byte k of a block of 64.
struct line_masks {
    std::uint64_t newline, dash, nul;
};

// Carries the scan over the block at i. start is the start of the line
// that the block begins or continues, carry whether the block's first byte
// begins a line. False where the run ends in the block, start then just
// after its last whole line there.
inline bool through_block(const line_masks& m, std::size_t i, unsigned stops, std::size_t& start,
                          std::uint64_t& carry) {
    const std::uint64_t starts = m.newline << 1 | carry;
    carry = m.newline >> 63;
    std::uint64_t bad = 0;
    if ((stops & stop_at_dash) != 0)
        bad |= m.dash & starts;
    if ((stops & stop_at_nul) != 0)
        bad |= m.nul;
    // The newlines before the first byte that ends the run.
    const std::uint64_t nl = bad == 0 ? m.newline : m.newline & ((bad & (~bad + 1)) - 1);
    if (nl == 0)
        return bad == 0 && i + 64 - start < item_bytes;
    if (i + static_cast<std::size_t>(std::countr_zero(nl)) - start >= item_bytes)
        return false;
    start = i + 64 - static_cast<std::size_t>(std::countl_zero(nl));
    return bad == 0;
}

TELLIT_SSE2 inline std::uint64_t bits_of(__m128i x, __m128i c) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c))));
}
TELLIT_SSE2 inline std::uint64_t mask_of(const __m128i (&x)[4], char c) {
    const __m128i v = _mm_set1_epi8(c);
    return bits_of(x[0], v) | bits_of(x[1], v) << 16 | bits_of(x[2], v) << 32 |
           bits_of(x[3], v) << 48;
}

TELLIT_SSE2 inline line_masks sse2_block(const char* p, char* joined) {
    __m128i x[4];
    for (int k = 0; k < 4; ++k)
        x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    if (joined != nullptr)
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(joined + 16 * k), joined_of(x[k]));
    return {mask_of(x, '\n'), mask_of(x, '-'), mask_of(x, '\0')};
}

TELLIT_AVX2 inline std::uint64_t bits_of(__m256i x, __m256i c) {
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c))));
}
TELLIT_AVX2 inline std::uint64_t mask_of(__m256i lo, __m256i hi, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    return bits_of(lo, v) | bits_of(hi, v) << 32;
}

TELLIT_AVX2 inline line_masks avx2_block(const char* p, char* joined) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (joined != nullptr) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(joined), joined_of(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(joined + 32), joined_of(hi));
    }
    return {mask_of(lo, hi, '\n'), mask_of(lo, hi, '-'), mask_of(lo, hi, '\0')};
}

// Blocks of 64 as far as they go, then the portable form for one line (at
// an edge: the end of the bytes, a line that ends the run, or one that a
// block could not tell), and on with blocks after it.
template <line_masks (*block)(const char*, char*)>
inline std::size_t lines_by_blocks(const char* p, std::size_t n, unsigned stops, char* joined) {
    for (std::size_t at = 0;;) {
        std::size_t start = at;
        std::uint64_t carry = 1;
        for (std::size_t i = at; i + 64 <= n; i += 64)
            if (!through_block(block(p + i, joined == nullptr ? nullptr : joined + i), i, stops,
                               start, carry))
                break;
        at = next_whole_line(p, n, start, stops, joined);
        if (at == start)
            return start;
    }
}

// Flattened, so that the block's loads and masks are inlined into the loop
// (a template takes no target of its own).
#define TELLIT_SSE2_FLAT __attribute__((target("sse2"), flatten))
#define TELLIT_AVX2_FLAT __attribute__((target("avx2"), flatten))

TELLIT_SSE2_FLAT std::size_t sse2_lines(const char* p, std::size_t n, unsigned stops,
                                        char* joined) {
    return lines_by_blocks<sse2_block>(p, n, stops, joined);
}
TELLIT_AVX2_FLAT std::size_t avx2_lines(const char* p, std::size_t n, unsigned stops,
                                        char* joined) {
    const std::size_t k = lines_by_blocks<avx2_block>(p, n, stops, joined);
    _mm256_zeroupper();
    return k;
}

std::size_t none_lines(const char* p, std::size_t n, unsigned stops, char* joined) {
    return whole_lines_from(p, n, 0, stops, joined);
}

std::size_t none_encoded(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t none_decoded(const char* in, std::size_t n, char* out) {
    return tellit::decode_digits(in, n, out, 0);
}

// The lines' digits a 64-byte block at a time, from each line's start: the
// block's bytes are stored whole, and its first byte that is no digit ends
// the line's digits. The lines that reach the last 64 bytes go by the SSE2
// form: no call in the loop, so its constants stay in registers.
TELLIT_AVX2 std::size_t avx2_decode_lines(const char* p, std::size_t n, char* out,
                                          std::size_t& made) {
    const __m256i weights = _mm256_set1_epi16(0x0110);
    // Held in registers for the whole scan: the compiler would otherwise make
    // some of them again for every line.
    digit_constants c = avx2_digit_constants();
    __asm__(""
            : "+x"(c.zero), "+x"(c.case_bit), "+x"(c.a), "+x"(c.nine), "+x"(c.five), "+x"(c.ten));
    // Kept here, not in made, which the stores to out might alias.
    std::size_t at = 0;
    std::size_t bytes = 0;
    std::size_t same = 0;
    for (;;) {
        std::size_t at_guess = at + same + 1;
        std::size_t bytes_guess = bytes + same / 2;
        __asm__("" : "+r"(at_guess), "+r"(bytes_guess));
        std::size_t i = at;
        std::size_t k = 0;
        bool as_guessed = false;
        for (;; i += 64) {
            if (i + 64 > n) {
                _mm256_zeroupper();
                std::size_t rest = 0;
                at += decode_lines_by<sse2_decoded>(p + at, n - at, out + bytes, rest);
                made = bytes + rest;
                return at;
            }
            std::uint32_t digits0 = 0, digits1 = 0;
            const __m256i v0 =
                values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), c, digits0);
            const __m256i v1 = values_of(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), c, digits1);
            const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(v0, weights),
                                                       _mm256_maddubs_epi16(v1, weights));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + bytes + (i - at) / 2),
                                _mm256_permute4x64_epi64(packed, 0xD8));
            const std::uint64_t others = ~(digits0 | std::uint64_t{digits1} << 32);
            if (others != 0) {
                k = i - at + static_cast<std::size_t>(std::countr_zero(others));
                break;
            }
            // A block that ends where the line is expected to: the byte
            // after it tells, without another block.
            if (i + 64 - at == same && i + 64 < n && p[i + 64] == '\n') {
                as_guessed = true;
                break;
            }
        }
        // That block ended a whole line of the last one's length.
        if (as_guessed) {
            bytes = bytes_guess;
            at = at_guess;
            continue;
        }
        if (at + k == n || k >= item_bytes || p[at + k] != '\n')
            break;
        // Lines often keep their length: where the line had the last one's,
        // the next start is the one guessed from that length, not from
        // this line's mask, so that the next line's loads need not wait for
        // the mask. The guesses are hidden from the compiler, which would
        // otherwise take them from the mask again.
        if (__builtin_expect(k == same, 1)) {
            bytes = bytes_guess;
            at = at_guess;
        } else {
            same = k;
            bytes += k / 2;
            at += k + 1;
        }
    }
    _mm256_zeroupper();
    made = bytes;
    return at;
}

#undef TELLIT_SSE2
#undef TELLIT_AVX2
#undef TELLIT_SSE2_FLAT
#undef TELLIT_AVX2_FLAT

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
        return {avx2_encoded, avx2_decoded, avx2_joined, avx2_lines, avx2_decode_lines};
    if (sse2 && most >= hex_level::sse2)
        return {sse2_encoded, sse2_decoded, sse2_joined, sse2_lines, decode_lines_by<sse2_decoded>};
    return {none_encoded, none_decoded, none_encoded, none_lines, decode_lines_by<none_decoded>};
}

} // namespace tellit_platform
