// The line scans by SSE2 and AVX2 (see hex_vectors_x86.cpp): 64 bytes a
// step, and the portable forms (line_scan.h) at the edges.
#include "hex_vectors_x86.h"
#include "line_scan.h"

namespace tellit_platform {
namespace {

using namespace x86;

// Bit k of each mask for byte k of a block of 64.
struct line_masks {
    std::uint64_t newline, dash, nul;
};

// Carries the scan over the block at i. start is the start of the line
// that the block begins or continues, carry whether the block's first byte
// begins a line. False where the run ends in the block, start then just
// after its last whole line there.
inline bool through_block(const line_masks& m, std::size_t i, unsigned stops, std::size_t& start,
                          std::uint64_t carry) {
    const std::uint64_t starts = m.newline << 1 | carry;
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

// through_block for a block known to hold nothing that stops the run but
// its newlines.
// Only a block that reaches item_bytes past the line's start needs to know
// where its first newline is.
inline bool through_clear_block(std::uint64_t newline, std::size_t i, std::size_t& start) {
    if (i + 64 - start >= item_bytes &&
        (newline == 0 ||
         i + static_cast<std::size_t>(std::countr_zero(newline)) - start >= item_bytes))
        return false;
    if (newline != 0)
        start = i + 64 - static_cast<std::size_t>(std::countl_zero(newline));
    return true;
}

// The newlines before byte k of the block at i made spaces in place: the
// block in which a run ends keeps the bytes after it.
inline void join_before(char* block, std::uint64_t newlines, std::size_t k) {
    for (std::uint64_t bits = k >= 64 ? newlines : newlines & ((std::uint64_t{1} << k) - 1);
         bits != 0; bits &= bits - 1)
        block[std::countr_zero(bits)] = ' ';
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

// A block of 64 bytes as the scan takes it: loaded; clear(last, c) where
// it holds nothing that stops the run under the stops that c was made for
// (last, the block before it, tells whether it starts a line), its
// newlines then the only mask needed; else all its masks. joined stores it
// with its newlines made spaces, encoded stores their digits.
struct sse2_step {
    struct checks {
        __m128i dash_on, nul_on;
    };
    TELLIT_SSE2 static checks checks_for(unsigned stops) {
        return {_mm_set1_epi8((stops & stop_at_dash) != 0 ? -1 : 0),
                _mm_set1_epi8((stops & stop_at_nul) != 0 ? -1 : 0)};
    }
    __m128i x[4];
    TELLIT_SSE2 void load(const char* p) {
        for (int k = 0; k < 4; ++k)
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    }
    TELLIT_SSE2 bool clear(const sse2_step& last, const checks& c) const {
        __m128i bad = _mm_setzero_si128();
        const __m128i newline = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            const __m128i earlier = k == 0 ? last.x[3] : x[k - 1];
            const __m128i starts =
                _mm_or_si128(_mm_slli_si128(_mm_cmpeq_epi8(x[k], newline), 1),
                             _mm_srli_si128(_mm_cmpeq_epi8(earlier, newline), 15));
            const __m128i dash = _mm_and_si128(_mm_cmpeq_epi8(x[k], _mm_set1_epi8('-')), starts);
            bad = _mm_or_si128(bad, _mm_and_si128(dash, c.dash_on));
            bad = _mm_or_si128(bad,
                               _mm_and_si128(_mm_cmpeq_epi8(x[k], _mm_setzero_si128()), c.nul_on));
        }
        return _mm_movemask_epi8(bad) == 0;
    }
    TELLIT_SSE2 std::uint64_t newlines() const { return mask_of(x, '\n'); }
    TELLIT_SSE2 line_masks masks() const {
        return {mask_of(x, '\n'), mask_of(x, '-'), mask_of(x, '\0')};
    }
    TELLIT_SSE2 void joined(char* out) const {
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), joined_of(x[k]));
    }
    TELLIT_SSE2 void encoded(char* out) const {
        const __m128i low4 = _mm_set1_epi8(0x0F);
        for (int k = 0; k < 4; ++k) {
            const __m128i j = joined_of(x[k]);
            const __m128i hi = digits_of(_mm_and_si128(_mm_srli_epi16(j, 4), low4));
            const __m128i lo = digits_of(_mm_and_si128(j, low4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), _mm_unpacklo_epi8(hi, lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16),
                             _mm_unpackhi_epi8(hi, lo));
        }
    }
    TELLIT_SSE2 static std::size_t encode_line(const char* p, std::size_t n, char* out) {
        return sse2_encode(reinterpret_cast<const unsigned char*>(p), n, out, true);
    }
};

TELLIT_AVX2 inline std::uint64_t bits_of(__m256i x, __m256i c) {
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c))));
}
TELLIT_AVX2 inline std::uint64_t mask_of(__m256i lo, __m256i hi, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    return bits_of(lo, v) | bits_of(hi, v) << 32;
}

struct avx2_step {
    struct checks {
        __m256i dash_on, nul_on;
    };
    TELLIT_AVX2 static checks checks_for(unsigned stops) {
        return {_mm256_set1_epi8((stops & stop_at_dash) != 0 ? -1 : 0),
                _mm256_set1_epi8((stops & stop_at_nul) != 0 ? -1 : 0)};
    }
    __m256i lo, hi, nl_lo, nl_hi; // the bytes, and where their newlines are
    TELLIT_AVX2 void load(const char* p) {
        lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        nl_lo = _mm256_cmpeq_epi8(lo, _mm256_set1_epi8('\n'));
        nl_hi = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('\n'));
    }
    // NULs, and dashes just after a newline, in x; starts marks the bytes
    // that follow a newline.
    TELLIT_AVX2 static __m256i stops_in(__m256i x, __m256i starts, const checks& c) {
        const __m256i dash = _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('-')), starts);
        return _mm256_or_si256(
            _mm256_and_si256(dash, c.dash_on),
            _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()), c.nul_on));
    }
    // x a byte later: its first byte the last one of earlier.
    TELLIT_AVX2 static __m256i shifted(__m256i x, __m256i earlier) {
        return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(earlier, x, 0x21), 15);
    }
    // The newline masks shifted in registers: a load of the bytes a byte
    // earlier would span the store of the last block joined in place, which
    // stalls the load.
    TELLIT_AVX2 bool clear(const avx2_step& last, const checks& c) const {
        const __m256i bad = _mm256_or_si256(stops_in(lo, shifted(nl_lo, last.nl_hi), c),
                                            stops_in(hi, shifted(nl_hi, nl_lo), c));
        return _mm256_testz_si256(bad, bad) != 0;
    }
    TELLIT_AVX2 std::uint64_t newlines() const {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(nl_lo)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(nl_hi))} << 32;
    }
    TELLIT_AVX2 line_masks masks() const {
        return {newlines(), mask_of(lo, hi, '-'), mask_of(lo, hi, '\0')};
    }
    TELLIT_AVX2 static __m256i spaced(__m256i x, __m256i newline) {
        return _mm256_xor_si256(x, _mm256_and_si256(newline, _mm256_set1_epi8('\n' ^ ' ')));
    }
    TELLIT_AVX2 void joined(char* out) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), spaced(lo, nl_lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), spaced(hi, nl_hi));
    }
    TELLIT_AVX2 void encoded(char* out) const {
        const encode_constants k = avx2_encode_constants();
        avx2_encode_32(spaced(lo, nl_lo), k, out);
        avx2_encode_32(spaced(hi, nl_hi), k, out + 64);
    }
    TELLIT_AVX2 static std::size_t encode_line(const char* p, std::size_t n, char* out) {
        return avx2_encode(reinterpret_cast<const unsigned char*>(p), n, out, true);
    }
};

// Blocks of 64 as far as they go, then the portable form for one line (at
// an edge: the end of the bytes, a line that ends the run, or one that a
// block could not tell), and on with blocks after it. One pass: each block
// is stored as it is scanned.
template <class step, bool encoded, unsigned stops>
inline std::size_t lines_by_blocks(const char* p, std::size_t n, char* out) {
    const bool in_place = !encoded && out == p;
    const typename step::checks checks = step::checks_for(stops);
    for (std::size_t at = 0;;) {
        std::size_t start = at;
        // The block before, as it was loaded: joined in place, the bytes
        // there no longer tell where lines start.
        step last{};
        for (std::size_t i = at; i + 64 <= n; i += 64) {
            step s;
            s.load(p + i);
            // Most blocks hold newlines alone: their mask is all they need.
            bool on = false;
            std::uint64_t newline = 0;
            if (i > at && s.clear(last, checks)) {
                newline = s.newlines();
                on = through_clear_block(newline, i, start);
            } else {
                const line_masks m = s.masks();
                newline = m.newline;
                on = through_block(m, i, stops, start, i == at ? 1 : last.newlines() >> 63);
            }
            if (encoded)
                s.encoded(out + 2 * i);
            else if (!in_place || on)
                s.joined(out + i);
            else if (start > i)
                join_before(out + i, newline, start - i);
            if (!on)
                break;
            last = s;
        }
        at = next_whole_line(p, n, start, stops, encoded ? nullptr : out);
        if (at == start)
            return start;
        if (encoded) {
            const std::size_t k = step::encode_line(p + start, at - start, out + 2 * start);
            tellit::encode_joined_digits(reinterpret_cast<const unsigned char*>(p + start),
                                         at - start, out + 2 * start, k);
        }
    }
}

// Flattened, so that the steps are inlined into the loop (a template takes
// no target of its own).
#define TELLIT_SSE2_FLAT __attribute__((target("sse2"), flatten))
#define TELLIT_AVX2_FLAT __attribute__((target("avx2"), flatten))

// Each set of stops has a scan of its own, so that no check it leaves out
// costs anything.
template <class step, bool encoded>
inline std::size_t lines_by_stops(const char* p, std::size_t n, unsigned stops, char* out) {
    switch (stops & (stop_at_dash | stop_at_nul)) {
    case 0: return lines_by_blocks<step, encoded, 0>(p, n, out);
    case stop_at_dash: return lines_by_blocks<step, encoded, stop_at_dash>(p, n, out);
    case stop_at_nul: return lines_by_blocks<step, encoded, stop_at_nul>(p, n, out);
    default: return lines_by_blocks<step, encoded, stop_at_dash | stop_at_nul>(p, n, out);
    }
}

TELLIT_SSE2_FLAT std::size_t sse2_joined(const char* p, std::size_t n, unsigned stops, char* out) {
    return lines_by_stops<sse2_step, false>(p, n, stops, out);
}
TELLIT_SSE2_FLAT std::size_t sse2_encoded(const char* p, std::size_t n, unsigned stops, char* out) {
    return lines_by_stops<sse2_step, true>(p, n, stops, out);
}
TELLIT_AVX2_FLAT std::size_t avx2_joined(const char* p, std::size_t n, unsigned stops, char* out) {
    const std::size_t k = lines_by_stops<avx2_step, false>(p, n, stops, out);
    _mm256_zeroupper();
    return k;
}
TELLIT_AVX2_FLAT std::size_t avx2_encoded(const char* p, std::size_t n, unsigned stops, char* out) {
    const std::size_t k = lines_by_stops<avx2_step, true>(p, n, stops, out);
    _mm256_zeroupper();
    return k;
}

TELLIT_SSE2 std::size_t sse2_digits(const char* in, std::size_t n, char* out) {
    return sse2_decoded(in, n, out);
}

// The lines' digits a 64-byte block at a time, from each line's start: the
// block's bytes are stored whole, and its first byte that is no digit ends
// the line's digits. The lines that reach the last 64 bytes go by the SSE2
// form: no call in the loop, so its constants stay in registers.
TELLIT_AVX2 std::size_t avx2_decoded(const char* p, std::size_t n, char* out, std::size_t& made) {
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
                at += decode_lines_by<sse2_digits>(p + at, n - at, out + bytes, rest);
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

#undef TELLIT_SSE2_FLAT
#undef TELLIT_AVX2_FLAT

} // namespace

line_scans line_scans_for(vector_level most) {
    switch (vector_level_at_most(most)) {
    case vector_level::avx2: return {avx2_joined, avx2_encoded, avx2_decoded};
    case vector_level::sse2: return {sse2_joined, sse2_encoded, decode_lines_by<sse2_digits>};
    case vector_level::none: break;
    }
    return portable_line_scans;
}

} // namespace tellit_platform
