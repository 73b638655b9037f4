/* The least that decoding the lines of FILE as hex digits can do: 128 KiB
 * blocks read, each line found by memchr and decoded 32 digits at a time by
 * AVX2, the bytes written in 128 KiB blocks. A bad digit fails, an odd last
 * digit of a line is dropped. */
#include "hex_digits_avx2.h"
#include "write_all.h"

#include <fcntl.h>
#include <immintrin.h>
#include <string.h>
#include <unistd.h>

enum { block = 128 << 10, longest = 1000 };
static char in_block[block + longest];
static unsigned char out_block[block + longest];
static size_t out_n;

static int flush_out(void) {
    const int r = write_all(out_block, out_n);
    out_n = 0;
    return r;
}

static int value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

static int decode_line(const char* p, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint32_t bad;
        const __m256i v = digit_values(_mm256_loadu_si256((const __m256i*)(p + i)), &bad);
        if (bad)
            break;
        const __m256i w = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0110));
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
        _mm_storeu_si128((__m128i*)(out_block + out_n), _mm256_castsi256_si128(b));
        out_n += 16;
    }
    for (; i + 2 <= n; i += 2) {
        const int hi = value(p[i]), lo = value(p[i + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        out_block[out_n++] = (unsigned char)(hi << 4 | lo);
    }
    return i < n && value(p[i]) < 0 ? -1 : 0;
}

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    size_t held = 0;
    for (;;) {
        ssize_t got = read(in, in_block + held, block);
        if (got < 0)
            return 1;
        size_t end = held + (size_t)got, pos = 0;
        for (;;) {
            const char* nl = memchr(in_block + pos, '\n', end - pos);
            if (nl == NULL && got > 0 && end - pos < longest)
                break;
            const size_t len = nl ? (size_t)(nl - in_block) - pos : end - pos;
            if (decode_line(in_block + pos, len) != 0) {
                flush_out();
                return 1;
            }
            if (out_n >= block && flush_out() != 0)
                return 1;
            pos += len + (nl != NULL);
            if (pos == end)
                break;
        }
        memmove(in_block, in_block + pos, end - pos);
        held = end - pos;
        if (got == 0)
            break;
    }
    return flush_out() != 0;
}
