// Hex digits by SSE2 on every x86-64 (and on 32-bit x86 that has it), by
// AVX2 where the processor and the system offer it.
#include "hex_vectors_x86.h"
#include "hex_vectors.h"

namespace tellit_platform {
namespace {

using namespace x86;

TELLIT_SSE2 std::size_t sse2_encoded(const unsigned char* in, std::size_t n, char* out) {
    return sse2_encode(in, n, out, false);
}
TELLIT_SSE2 std::size_t sse2_joined(const unsigned char* in, std::size_t n, char* out) {
    return sse2_encode(in, n, out, true);
}
TELLIT_SSE2 std::size_t sse2_decode(const char* in, std::size_t n, char* out) {
    return sse2_decoded(in, n, out);
}

TELLIT_AVX2 std::size_t avx2_encoded(const unsigned char* in, std::size_t n, char* out) {
    const std::size_t k = avx2_encode(in, n, out, false);
    _mm256_zeroupper();
    return k;
}
TELLIT_AVX2 std::size_t avx2_joined(const unsigned char* in, std::size_t n, char* out) {
    const std::size_t k = avx2_encode(in, n, out, true);
    _mm256_zeroupper();
    return k;
}

TELLIT_AVX2 std::size_t avx2_decoded(const char* in, std::size_t n, char* out) {
    // Each 16-bit unit is high digit * 16 + low digit.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const digit_constants c = avx2_digit_constants();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint32_t digits0 = 0, digits1 = 0;
        const __m256i v0 =
            values_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), c, digits0);
        const __m256i v1 = values_of(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)), c, digits1);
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

} // namespace

hex_vectors hex_vectors_for(vector_level most) {
    switch (vector_level_at_most(most)) {
    case vector_level::avx2: return {avx2_encoded, avx2_decoded, avx2_joined};
    case vector_level::sse2: return {sse2_encoded, sse2_decode, sse2_joined};
    case vector_level::none: break;
    }
    return portable_hex_vectors;
}

} // namespace tellit_platform
