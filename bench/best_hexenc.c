/* The least a hex copy of FILE can do: 128 KiB blocks read, encoded by
 * AVX2, written whole. */
#include "hex_avx2.h"

#include <fcntl.h>
#include <unistd.h>

enum { block = 128 << 10 };
static unsigned char in_block[block];
static char out_block[2 * block];

static int write_all(const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(1, p, n);
        if (k <= 0)
            return -1;
        p += k;
        n -= (size_t)k;
    }
    return 0;
}

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    ssize_t n;
    while ((n = read(in, in_block, block)) > 0) {
        encode_hex(in_block, (size_t)n, out_block);
        if (write_all(out_block, 2 * (size_t)n) != 0)
            return 1;
    }
    return n < 0;
}
