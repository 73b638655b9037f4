/* The options and input of the join programs: -h sets *hex, -e *newline
 * (letters may share a word); the input is the file named after them, or
 * standard input. The input's descriptor, or -1. */
#include <fcntl.h>
#include <string.h>

static inline int join_input(int argc, char** argv, int* hex, int* newline) {
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        *hex |= strchr(argv[arg], 'h') != NULL;
        *newline |= strchr(argv[arg], 'e') != NULL;
    }
    return arg < argc ? open(argv[arg], O_RDONLY) : 0;
}
