/* The least that decoding the lines of FILE as hex digits can do with the
 * checks each line item needs: 128 KiB blocks read, each line decoded from
 * its start by one AVX2 pass of 64-byte windows into the output block, its
 * first byte that is no digit found by a mask in the same pass, and the
 * output written by 256 KiB or more. What stops the digits decides, as
 * items are cut: a newline ends the item; a NUL ends it, and the rest of
 * its read is dropped; a read takes at most 999 bytes; a dash that starts
 * an item makes it an option, which this program does not interpret (exit
 * status 3); anything else fails (exit status 1, after the bytes decoded
 * before it are written). An odd last digit of an item is dropped. */
#include "hex_digits_avx2.h"
#include "write_all.h"

#include <fcntl.h>
#include <immintrin.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

enum { block = 128 << 10, longest = 999, item_most = longest + 1 };
/* A block after what the one before left of its last item, and room for
 * the last window to reach past the end. */
static _Alignas(64) char in_block[item_most + block + 128];
/* Written by 256 KiB or more, as tellit writes; a block adds 64 KiB at most
 * and one_item's windows reach 64 bytes past what it counts. */
enum { write_most = 256 << 10 };
static unsigned char out_block[write_most + block / 2 + item_most + 64];
static size_t out_n;

enum { taken, failed, option };

static int flush_out(void) {
    const int r = write_all(out_block, out_n);
    out_n = 0;
    return r;
}

static int is_digit(char c) {
    const char lower = (char)(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

/* The values of 32 hex digits, either case, and a mask bit set for each
 * byte that is none, by tables of the high and the low four bits: a digit's
 * high half is 3 (a decimal digit), 4 or 6 (a letter), and its low half
 * must be 0 to 9 or 1 to 6 for them; a letter's value is its low half and
 * 9. */
static inline __m256i values(__m256i c, uint32_t* bad) {
#define TWICE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
    const __m256i high_kind = TWICE(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i low_kind = TWICE(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i high_add = TWICE(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#undef TWICE
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), low4);
    const __m256i lo = _mm256_and_si256(c, low4);
    const __m256i kind = _mm256_and_si256(_mm256_shuffle_epi8(high_kind, hi),
                                          _mm256_shuffle_epi8(low_kind, lo));
    *bad = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(kind, _mm256_setzero_si256()));
    return _mm256_add_epi8(lo, _mm256_shuffle_epi8(high_add, hi));
}

/* A mask of the bytes at p that are no digit, and their 64 digits decoded
 * into 32 bytes at out. */
static inline uint64_t decode64(const char* p, unsigned char* out) {
    uint32_t bad_a, bad_b;
    const __m256i a = values(_mm256_loadu_si256((const __m256i*)p), &bad_a);
    const __m256i b = values(_mm256_loadu_si256((const __m256i*)(p + 32)), &bad_b);
    const __m256i m = _mm256_set1_epi16(0x0110);
    const __m256i bytes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_maddubs_epi16(a, m), _mm256_maddubs_epi16(b, m)), 0xD8);
    _mm256_storeu_si256((__m256i*)out, bytes);
    return bad_a | (uint64_t)bad_b << 32;
}

/* One item at *at, byte by byte as reads cut it, 64 digits a window;
 * *at becomes where the next begins. end holds a byte that is no digit. */
static int one_item(const char** at, const char* end) {
    const char* const item = *at;
    const char* const limit = item + longest;
    for (const char* p = item;;) {
        const uint64_t stops = decode64(p, out_block + out_n);
        size_t k = stops != 0 ? (size_t)__builtin_ctzll(stops) : 64;
        if (k > (size_t)(limit - p))
            k = (size_t)(limit - p);
        out_n += k / 2;
        const char* const q = p + k;
        if (q == end || q == limit) {
            *at = q;
            return taken;
        }
        if (*q == '\n') {
            *at = q + 1;
            return taken;
        }
        if (is_digit(*q)) {
            p = q;
            continue;
        }
        if (*q == '\0') {
            const char* const last = limit < end ? limit : end;
            const char* const nl = memchr(q, '\n', (size_t)(last - q));
            *at = nl != NULL ? nl + 1 : last;
            return taken;
        }
        *at = q;
        return *q == '-' && q == item ? option : failed;
    }
}

/* Decodes the items that start before safe; *at is where the next begins.
 * Each line is decoded from its start by 64-byte windows, whose first byte
 * that is no digit ends its digits; a window that ends where the line is
 * expected to end is closed by the byte after it. The next line is taken
 * to start where the last line's length puts it, so that its loads need
 * not wait for this line's mask: the guess is checked after the loads, and
 * a line of another length sets the next guess. A line that is no whole
 * item of digits and its newline (within 999 bytes) goes by one_item. */
static int items(const char** at, const char* safe, const char* end) {
    const char* p = *at;
    unsigned char* out = out_block + out_n;
    size_t same = 64;
    while (p < safe) {
        const char* p_guess = p + same + 1;
        unsigned char* out_guess = out + same / 2;
        __asm__("" : "+r"(p_guess), "+r"(out_guess));
        size_t k = 0;
        for (;; k += 64) {
            const uint64_t stops = decode64(p + k, out + k / 2);
            if (stops != 0) {
                k += (size_t)__builtin_ctzll(stops);
                break;
            }
            if (k + 64 == same && p[same] == '\n') {
                k = same;
                break;
            }
            if (k + 64 >= longest) {
                k += 64;
                break;
            }
        }
        if (k >= longest || p[k] != '\n') {
            out_n = (size_t)(out - out_block);
            const int r = one_item(&p, end);
            if (r != taken) {
                *at = p;
                return r;
            }
            out = out_block + out_n;
            continue;
        }
        if (__builtin_expect(k == same, 1)) {
            p = p_guess;
            out = out_guess;
        } else {
            same = k;
            out += k / 2;
            p += k + 1;
        }
    }
    out_n = (size_t)(out - out_block);
    *at = p;
    return taken;
}

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    size_t held = 0;
    for (;;) {
        const ssize_t got = read(in, in_block + held, block);
        if (got < 0)
            return 1;
        char* const end = in_block + held + got;
        *end = '\0';
        const char* at = in_block;
        const int r = items(&at, got == 0 ? end : end - item_most, end);
        if ((r != taken || got == 0 || out_n >= write_most) && flush_out() != 0)
            return 1;
        if (r == failed)
            return 1;
        if (r == option)
            return 3;
        if (got == 0)
            return 0;
        held = (size_t)(end - at);
        memmove(in_block, at, held);
    }
}
