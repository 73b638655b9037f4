/* The least a hex copy of FILE can do: 128 KiB blocks read, encoded by
 * AVX2, written whole. */
#include "hex_avx2.h"
#include "write_all.h"

#include <fcntl.h>
#include <unistd.h>

enum { block = 128 << 10 };
static unsigned char in_block[block];
static char out_block[2 * block];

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
