// hostgauge's cache probe: times clears of ever larger blocks and takes the
// sizes where the time per byte jumps as the cache sizes.
#include "hostgauge.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace {

// The cache measurement state. The reference is held wider than int: it
// doubles at every step made at one repetition, and the thresholds add to it.
struct cache_run {
    cache_timer timer;
    void* context;
    int bsize;
    int nreps;
    long long reference;
};

int measure(const cache_run& r) { return r.timer(r.context, r.bsize, r.nreps); }

// Doubles the repetition count, unless it has reached its bound.
bool double_reps(cache_run& r) {
    if (r.nreps >= cache_max_reps)
        return false;
    r.nreps *= 2;
    return true;
}

// Doubles the count until clearing 1 KiB shows a nonzero time, then until the
// time is at least ten times that first one, and takes it as the reference.
// False when no nonzero time came up to the bound; a second stage that meets
// the bound takes the last time it got.
bool calibrate(cache_run& r) {
    int latest = measure(r);
    while (latest == 0) {
        if (!double_reps(r))
            return false;
        latest = measure(r);
    }
    const long long first = latest;
    latest = measure(r);
    while (latest < 10 * first && double_reps(r))
        latest = measure(r);
    r.reference = latest;
    return true;
}

// Twice the block, half the count; at one repetition the bytes cleared double
// instead, and the reference with them.
void step_up(cache_run& r) {
    r.bsize *= 2;
    r.nreps >>= 1;
    if (r.nreps == 0) {
        r.nreps = 1;
        r.reference *= 2;
    }
}

// The first block whose time is more than half again the reference ends the
// loop and becomes the reference; the size below it is the first level.
int first_level(cache_run& r) {
    for (; r.bsize <= cache_bound; step_up(r)) {
        const int latest = measure(r);
        if (latest > r.reference + (r.reference >> 1)) {
            r.reference = latest;
            break;
        }
    }
    return r.bsize >> 1;
}

// Goes on from the block the first level stopped at, with half the count, up
// to the first time more than a quarter over the reference.
int second_level(cache_run& r) {
    if (r.nreps > 1) {
        r.nreps >>= 1;
        r.reference >>= 1;
    }
    for (; r.bsize <= cache_bound; step_up(r))
        if (static_cast<double>(measure(r)) > static_cast<double>(r.reference) * 1.25)
            break;
    return r.bsize >> 1;
}

} // namespace

int time_clear(unsigned char* buffer, int bsize, int nreps) {
    // Reached through a volatile pointer the fills have an unknown target, so
    // none of them can be dropped as dead or merged with another.
    unsigned char* volatile target = buffer;
    const std::clock_t start = std::clock();
    for (int i = 0; i < nreps; ++i)
        std::memset(target, 0, static_cast<std::size_t>(bsize));
    return static_cast<int>(std::clock() - start);
}

cache_sizes probe_cache_sizes(cache_timer timer, void* context) {
    cache_run r{timer, context, 1024, 1, 0};
    // A clock that never advances has nothing to compare: as when no block
    // passes the threshold, both levels get the bound.
    if (!calibrate(r))
        return {cache_bound, cache_bound};
    const int level1 = first_level(r);
    const int level2 = second_level(r);
    return {level1, level2};
}
