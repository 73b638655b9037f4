/* The least a copy of FILE to a regular file on standard output can do:
 * copy_file_range calls alone. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    ssize_t n;
    while ((n = copy_file_range(in, NULL, 1, NULL, 1 << 30, 0)) > 0)
        ;
    return n < 0;
}
