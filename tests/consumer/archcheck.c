/* archcheck.cpp for the C projects: compiled against the header that
   hostgauge wrote for this build's target; prints what the tests compare
   with the target they built for. */
#include <stdio.h>

#include "arch.h"
#include "greeting.h"

int main(void) {
    printf("%s: %d-byte pointers, %s-endian, caches %ld and %ld bytes\n", GREETING, ARCH_SIZEOF_PTR,
           ARCH_IS_BIG_ENDIAN ? "big" : "little", (long)ARCH_CACHE1_SIZE, (long)ARCH_CACHE2_SIZE);
    return fflush(stdout) == 0 ? 0 : 1;
}
