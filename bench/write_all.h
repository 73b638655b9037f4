/* All of n bytes at p to standard output, as many write calls as it takes;
 * 0, or -1 on a failed write. */
#include <stddef.h>
#include <unistd.h>

static inline int write_all(const void* p, size_t n) {
    const char* at = (const char*)p;
    while (n > 0) {
        ssize_t k = write(1, at, n);
        if (k <= 0)
            return -1;
        at += k;
        n -= (size_t)k;
    }
    return 0;
}
