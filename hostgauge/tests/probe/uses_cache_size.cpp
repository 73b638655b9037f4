// Uses a value that only a run shows, against the probe's header without it:
// the build must fail and name the value.
#include "arch.h"

int cache_lines() { return ARCH_CACHE1_SIZE / 64; }
