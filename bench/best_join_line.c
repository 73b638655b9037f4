/* The least that joining the lines of FILE (or standard input) by spaces can
 * do: 128 KiB blocks read, each newline found by memchr and replaced in
 * place, the block written whole. The newline that ends the input is dropped.
 * -h writes every byte as two hex digits (AVX2); -e ends the output with a
 * newline. */
#include "hex_avx2.h"
#include "join_input.h"
#include "write_all.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

enum { block = 128 << 10 };
static char in_block[block + 1];
static char out_block[2 * (block + 1)];
static int hex;

static int put(const char* p, size_t n) {
    if (!hex)
        return write_all(p, n);
    encode_hex((const unsigned char*)p, n, out_block);
    return write_all(out_block, 2 * n);
}

int main(int argc, char** argv) {
    int newline = 0;
    const int in = join_input(argc, argv, &hex, &newline);
    if (in < 0)
        return 1;
    /* A newline that ends a block is held back: it becomes a space only when
     * more follows. */
    int held = 0;
    ssize_t n;
    while ((n = read(in, in_block + 1, block)) > 0) {
        char* p = in_block + 1;
        char* end = p + n;
        if (held)
            *--p = ' ';
        held = end[-1] == '\n';
        if (held)
            --end;
        for (char* q = p; (q = memchr(q, '\n', (size_t)(end - q))) != NULL; ++q)
            *q = ' ';
        if (put(p, (size_t)(end - p)) != 0)
            return 1;
    }
    if (n < 0 || (newline && put("\n", 1) != 0))
        return 1;
    return 0;
}
