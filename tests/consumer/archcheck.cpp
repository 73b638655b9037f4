// Compiled against the header that hostgauge wrote for this build's target
// (the CMake build also checks it against the compiler, with CHECK); prints
// what the tests compare with the target they built for.
#include <cstdio>

#include "arch.h"
#include "greeting.h"

int main() {
    std::printf("%s: %d-byte pointers, %s-endian, caches %ld and %ld bytes\n", GREETING,
                ARCH_SIZEOF_PTR, ARCH_IS_BIG_ENDIAN ? "big" : "little", (long)ARCH_CACHE1_SIZE,
                (long)ARCH_CACHE2_SIZE);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
