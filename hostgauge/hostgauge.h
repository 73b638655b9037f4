// The header generator's run and its cache probe, callable in-process (tests)
// as well as from main.
#pragma once

#include <cstdio>

// Runs hostgauge over argv[1] (further arguments are ignored) and returns the
// exit status, 0 or 1. Messages go to std_err. The output file is closed on
// every path.
int hostgauge_run(int argc, char** argv, std::FILE* std_err);

// Largest block the cache probe clears, and the value written for a level
// whose threshold no block up to it passes.
constexpr int cache_bound = 1048576;

// Largest repetition count the calibration doubles to. 2^24 clears of 1 KiB
// are 16 GiB of fill, a good fraction of a second on fast machines, so even a
// clock ticking in tens of milliseconds reaches ten steps under it; a clock
// that never advances gives up after about 32 GiB, and the count stays far
// from the top of int.
constexpr int cache_max_reps = 1 << 24;

// Times nreps clears of the first bsize bytes of a buffer, in clock units.
// context is handed back unchanged.
using cache_timer = int (*)(void* context, int bsize, int nreps);

struct cache_sizes {
    int level1;
    int level2;
};

// Estimates the first- and second-level cache sizes in bytes from the times
// that measure reports.
cache_sizes probe_cache_sizes(cache_timer measure, void* context);

// Clears the first bsize bytes of buffer nreps times (none when nreps <= 0)
// and returns the processor time that took, in clock units.
int time_clear(unsigned char* buffer, int bsize, int nreps);
