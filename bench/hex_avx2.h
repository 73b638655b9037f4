/* Lower-case hex digits by AVX2: of one vector (encode32), and of n bytes
 * (encode_hex), 32 at a time and the rest by a table. */
#include <immintrin.h>
#include <stddef.h>

/* The 64 digits of the 32 bytes of x at out. */
static inline void encode32(__m256i x, char* out) {
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                            'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4));
    const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(x, low4));
    const __m256i a = _mm256_unpacklo_epi8(hi, lo), b = _mm256_unpackhi_epi8(hi, lo);
    _mm256_storeu_si256((__m256i*)out, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256((__m256i*)(out + 32), _mm256_permute2x128_si256(a, b, 0x31));
}

static inline void encode_hex(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        encode32(_mm256_loadu_si256((const __m256i*)(in + i)), out + 2 * i);
    for (; i < n; ++i) {
        out[2 * i] = "0123456789abcdef"[in[i] >> 4];
        out[2 * i + 1] = "0123456789abcdef"[in[i] & 15];
    }
}
