/* The least that joining the lines of FILE (or standard input) by spaces can
 * do with the checks each line item needs: reads of 128 KiB at most, each
 * taken by one AVX2 pass, 64 bytes a step, as it comes, until they make 256
 * KiB of output (128 KiB of input under -h), written at once. The pass turns
 * every newline into a space in place (-h: writes every byte as two hex
 * digits, a newline as a space's, into a block of its own) while masks in
 * the same pass look for a NUL, a dash that starts an item and an item that
 * reaches 999 bytes. From the first step where one shows, the read goes
 * byte by byte, as items are cut: a read of an item takes at most 999
 * bytes, a NUL ends its item, and a dash that starts an item makes it an
 * option, which this program does not interpret (exit status 3). The
 * newline that ends the input is dropped; -e ends the output with a
 * newline. */
#include "hex_avx2.h"
#include "join_input.h"
#include "write_all.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 128 << 10, longest = 999, most = 2 * block };
/* The input is read 128 bytes in: its bytes go out 64 bytes earlier than
 * they came, with a space owed to the input before just ahead of them. */
static _Alignas(64) char in_block[128 + most + 64];
/* The digits of -h go out from 64 bytes in, a space's owed just ahead. */
static _Alignas(64) char out_block[64 + 2 * (block + 1) + 128];
/* What one read gives by the byte-at-a-time path. */
static char slow_block[block + block / longest + 2];

struct join {
    long long chunk; /* bytes the current read has taken so far */
    int nul;         /* a NUL has ended the current item; its read runs on */
    int owed;        /* an item has ended: a space goes before the next */
};

static inline __m256i spaced(__m256i v, __m256i is_nl) {
    return _mm256_xor_si256(v, _mm256_and_si256(is_nl, _mm256_set1_epi8('\n' ^ ' ')));
}

/* NULs, and dashes just after a newline, in v; prev is v a byte earlier. */
static inline __m256i checked(__m256i v, __m256i prev) {
    const __m256i starts = _mm256_cmpeq_epi8(prev, _mm256_set1_epi8('\n'));
    const __m256i dash = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')), starts);
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), dash);
}

/* The 64 bytes at i with their newlines made spaces, written 64 bytes
 * earlier (so that the byte before the next step is still read as it came)
 * or encoded at out + 2i; or 0 where a check shows. cut is where the current
 * read would end without a newline: only a step that reaches it needs to
 * know where its first newline is. */
static inline int step(char* p, size_t i, long long* cut, int hex, char* out) {
    const __m256i lo = _mm256_load_si256((const __m256i*)(p + i));
    const __m256i hi = _mm256_load_si256((const __m256i*)(p + i + 32));
    const __m256i nl_lo = _mm256_cmpeq_epi8(lo, _mm256_set1_epi8('\n'));
    const __m256i nl_hi = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('\n'));
    const __m256i bad =
        _mm256_or_si256(checked(lo, _mm256_loadu_si256((const __m256i*)(p + i - 1))),
                        checked(hi, _mm256_loadu_si256((const __m256i*)(p + i + 31))));
    const uint64_t nl = (uint32_t)_mm256_movemask_epi8(nl_lo) |
                        (uint64_t)(uint32_t)_mm256_movemask_epi8(nl_hi) << 32;
    if (!_mm256_testz_si256(bad, bad))
        return 0;
    if ((long long)i + 64 >= *cut &&
        (long long)i + (nl != 0 ? __builtin_ctzll(nl) : 64) >= *cut)
        return 0;
    if (nl != 0)
        *cut = (long long)i + 64 + longest - __builtin_clzll(nl);
    if (hex) {
        encode32(spaced(lo, nl_lo), out + 2 * i);
        encode32(spaced(hi, nl_hi), out + 2 * i + 64);
    } else {
        _mm256_store_si256((__m256i*)(p + i - 64), spaced(lo, nl_lo));
        _mm256_store_si256((__m256i*)(p + i - 32), spaced(hi, nl_hi));
    }
    return 1;
}

/* The steps of p[0..n) up to the first where a check shows; how many bytes
 * they hold. The byte before p says whether p starts an item, and those
 * after the data are none that a check looks for. */
static inline size_t fast(char* p, size_t n, struct join* s, int hex, char* out) {
    p[-1] = s->chunk == 0 ? '\n' : 'x';
    memset(p + n, 'x', 64);
    long long cut = longest - s->chunk;
    size_t i = 0;
    while (i < n && step(p, i, &cut, hex, out))
        i += 64;
    if (i > n)
        i = n;
    if (i > 0) {
        s->chunk = (long long)i + longest - cut;
        s->owed = 0;
    }
    return i;
}

/* Bytes of p[0..n) one at a time, as items are cut; how many went to out. */
static size_t slow(const char* p, size_t n, struct join* s, char* out) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (s->chunk == 0) {
            if (c == '-')
                exit(3);
            if (s->owed)
                out[k++] = ' ';
            s->owed = 0;
        }
        ++s->chunk;
        if (c == '\n') {
            *s = (struct join){0, 0, 1};
            continue;
        }
        if (c == '\0')
            s->nul = 1;
        else if (!s->nul)
            out[k++] = c;
        if (s->chunk == longest)
            *s = (struct join){0, 0, 1};
    }
    return k;
}

static int put(const char* p, size_t n, int hex) {
    if (!hex)
        return write_all(p, n);
    encode_hex((const unsigned char*)p, n, out_block);
    return write_all(out_block, 2 * n);
}

int main(int argc, char** argv) {
    int hex = 0, newline = 0;
    const int in = join_input(argc, argv, &hex, &newline);
    if (in < 0)
        return 1;
    char* const p = in_block + 128;
    char* const digits = out_block + 64;
    const size_t fill = hex ? block : most;
    struct join s = {0, 0, 0};
    /* Each read goes by the pass as it comes, so that a pipe's writer goes
     * on meanwhile; n bytes at p went by it, not yet written, the first
     * owed a space. */
    size_t n = 0;
    int owed = 0, ends_line = 0;
    for (;;) {
        const ssize_t got = read(in, p + n, fill - n < block ? fill - n : block);
        if (got < 0)
            return 1;
        const size_t m = (size_t)got;
        char* const read_at = p + n;
        if (n == 0)
            owed = s.owed;
        /* One pass for each form, the form known inside it. */
        const size_t taken = m == 0 || s.nul ? 0
                             : hex           ? fast(read_at, m, &s, 1, digits + 2 * n)
                                             : fast(read_at, m, &s, 0, NULL);
        if (m > 0 && taken == m)
            ends_line = read_at[m - 1] == '\n';
        n += taken;
        if (n > 0 && (taken < m || m == 0 || n == fill)) {
            size_t len = (size_t)owed + n;
            if (taken == m && ends_line) {
                --len;
                s.owed = 1;
            }
            if (hex) {
                memcpy(digits - 2, "20", 2);
                if (write_all(digits - 2 * owed, 2 * len) != 0)
                    return 1;
            } else {
                p[-65] = ' ';
                if (write_all(p - 64 - owed, len) != 0)
                    return 1;
            }
            n = 0;
        }
        if (taken < m && put(slow_block, slow(read_at + taken, m - taken, &s, slow_block), hex) != 0)
            return 1;
        if (m == 0)
            break;
    }
    if (newline && put("\n", 1, hex) != 0)
        return 1;
    return 0;
}
