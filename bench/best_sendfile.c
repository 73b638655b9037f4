/* The least a copy of FILE to standard output can do: sendfile calls alone. */
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    if (in < 0)
        return 1;
    ssize_t n;
    while ((n = sendfile(1, in, NULL, 1 << 30)) > 0)
        ;
    return n < 0;
}
