/* The least that joining the lines of FILE (or standard input) by spaces can
 * do with the checks each line item needs: 128 KiB blocks read, and one AVX2
 * pass over each, 64 bytes a step, that turns every newline into a space in
 * place (-h: writes every byte as two hex digits, a newline as a space's)
 * while masks in the same pass look for a NUL, a dash that starts an item and
 * an item that reaches 999 bytes. From the first step where one shows, the
 * block goes byte by byte, as items are cut: a read takes at most 999 bytes,
 * a NUL ends its item, and a dash that starts an item makes it an option,
 * which this program does not interpret (exit status 3). The newline that
 * ends the input is dropped; -e ends the output with a newline. */
#include "hex_avx2.h"
#include "write_all.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 128 << 10, longest = 999 };
/* The block is read 32 bytes in, so that a space owed to the block before
 * can go just ahead of it. */
static _Alignas(32) char in_block[32 + block + 64];
static char out_block[2 * (block + 1) + 128];
static char slow_block[block + block / longest + 2];

struct join {
    long long chunk; /* bytes the current read has taken so far */
    int nul;         /* a NUL has ended the current item; its read runs on */
    int owed;        /* an item has ended: a space goes before the next */
};

static inline uint64_t mask64(__m256i lo, __m256i hi, __m256i c) {
    return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)) |
           (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)) << 32;
}

static inline __m256i spaced(__m256i v) {
    const __m256i is_nl = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
    return _mm256_xor_si256(v, _mm256_and_si256(is_nl, _mm256_set1_epi8('\n' ^ ' ')));
}

/* The 64 bytes at i, of which valid are data: their newlines made spaces (in
 * place, or encoded at out + 2i), or 0 where a check shows. start is where
 * the current read began; carry, whether the byte at i starts an item. */
static inline int step(char* p, size_t i, uint64_t valid, uint64_t* carry, long long* start,
                       int hex, char* out) {
    const __m256i lo = _mm256_load_si256((const __m256i*)(p + i));
    const __m256i hi = _mm256_load_si256((const __m256i*)(p + i + 32));
    const uint64_t nl = mask64(lo, hi, _mm256_set1_epi8('\n')) & valid;
    const uint64_t nul = mask64(lo, hi, _mm256_setzero_si256());
    const uint64_t dash = mask64(lo, hi, _mm256_set1_epi8('-'));
    const long long first = (long long)i + (nl != 0 ? __builtin_ctzll(nl) : 64);
    if (((nul | (dash & (nl << 1 | *carry))) & valid) != 0 || first - *start >= longest)
        return 0;
    *carry = nl >> 63;
    if (nl != 0)
        *start = (long long)i + 64 - __builtin_clzll(nl);
    if (hex) {
        encode32(spaced(lo), out + 2 * i);
        encode32(spaced(hi), out + 2 * i + 64);
    } else {
        _mm256_store_si256((__m256i*)(p + i), spaced(lo));
        _mm256_store_si256((__m256i*)(p + i + 32), spaced(hi));
    }
    return 1;
}

/* The steps of p[0..n) up to the first where a check shows; how many bytes
 * they hold. */
static inline size_t fast(char* p, size_t n, struct join* s, int hex, char* out) {
    uint64_t carry = s->chunk == 0;
    long long start = -s->chunk;
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        if (!step(p, i, ~0ull, &carry, &start, hex, out))
            break;
    if (i < n && i + 64 > n && step(p, i, (1ull << (n - i)) - 1, &carry, &start, hex, out))
        i = n;
    if (i > 0) {
        s->chunk = (long long)i - start;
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
    int hex = 0, newline = 0, arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        hex |= strchr(argv[arg], 'h') != NULL;
        newline |= strchr(argv[arg], 'e') != NULL;
    }
    int in = arg < argc ? open(argv[arg], O_RDONLY) : 0;
    if (in < 0)
        return 1;
    char* const p = in_block + 32;
    struct join s = {0, 0, 0};
    ssize_t got;
    while ((got = read(in, p, block)) > 0) {
        const size_t n = (size_t)got;
        const int owed = s.owed, ends_line = p[n - 1] == '\n';
        const size_t taken = s.nul ? 0
                             : hex ? fast(p, n, &s, 1, out_block + 2 * owed)
                                   : fast(p, n, &s, 0, NULL);
        if (taken > 0) {
            size_t len = (size_t)owed + taken;
            if (taken == n && ends_line) {
                --len;
                s.owed = 1;
            }
            if (hex) {
                memcpy(out_block, "20", 2 * (size_t)owed);
                if (write_all(out_block, 2 * len) != 0)
                    return 1;
            } else {
                p[-1] = ' ';
                if (write_all(p - owed, len) != 0)
                    return 1;
            }
        }
        if (taken < n && put(slow_block, slow(p + taken, n - taken, &s, slow_block), hex) != 0)
            return 1;
    }
    if (got < 0 || (newline && put("\n", 1, hex) != 0))
        return 1;
    return 0;
}
