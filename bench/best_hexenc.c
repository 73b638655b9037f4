/* The least a hex copy of FILE can do: 128 KiB blocks read, encoded by
 * AVX2, 64 bytes a step, written whole. */
#include "hex_avx2.h"
#include "write_all.h"

#include <fcntl.h>
#include <unistd.h>

enum { block = 128 << 10 };
static unsigned char in_block[block];
static char out_block[2 * block];

/* Not inlined, so that the encoder's constants stay in registers through
 * the loop rather than being kept across the reads and writes and loaded
 * again each step. */
static __attribute__((noinline)) void encode_block(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        encode32(_mm256_loadu_si256((const __m256i*)(in + i)), out + 2 * i);
        encode32(_mm256_loadu_si256((const __m256i*)(in + i + 32)), out + 2 * i + 64);
    }
    encode_hex(in + i, n - i, out + 2 * i);
}

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    ssize_t n;
    while ((n = read(in, in_block, block)) > 0) {
        encode_block(in_block, (size_t)n, out_block);
        if (write_all(out_block, 2 * (size_t)n) != 0)
            return 1;
    }
    return n < 0;
}
