/* The values of 32 hex digits by AVX2, either case, and a mask bit set for
 * each byte that is none. */
#include <immintrin.h>
#include <stdint.h>

static inline __m256i digit_values(__m256i c, uint32_t* bad) {
    const __m256i l = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i a = _mm256_sub_epi8(l, _mm256_set1_epi8('a'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i is_a = _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_set1_epi8(5)), a);
    *bad = ~(uint32_t)_mm256_movemask_epi8(_mm256_or_si256(is_d, is_a));
    return _mm256_blendv_epi8(_mm256_add_epi8(a, _mm256_set1_epi8(10)), d, is_d);
}
