// The cache probe driven by scripted clocks, and the real timed clear.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <vector>

#include "hostgauge.h"

namespace {

// Runs probe_cache_sizes on scripted times instead of real measurements, and checks both the sizes
// it returns and the exact measurements it asks for. Each row of cases holds the times to replay.
// A scripted_clock hands them out through its callback and records each request as a call, and
// CacheProbe compares that record with the row's expected list. Two further tests run time_clear
// on a real block and check which bytes it zeroes.
struct call {
    int bsize;
    int nreps;
    bool operator==(const call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const call& c) {
    return os << "(" << c.bsize << ", " << c.nreps << ")";
}

using calls = std::vector<call>;
using times = std::vector<int>;

// Replays times, one per measurement, then tail for every later one; without
// a tail, a measurement past the script is a failure.
struct scripted_clock {
    times script;
    // Empty and 0 differ: 0 keeps answering with zero readings without a failure, while empty
    // makes any extra measurement fail the test.
    std::optional<int> tail;
    calls asked;

    static int measure(void* self, int bsize, int nreps) {
        auto& c = *static_cast<scripted_clock*>(self);
        // Recorded before the lookup, so the size counts this request too: the first one makes it
        // 1 and reads script[0]. The failure message also relies on this, as back() is then the
        // request that ran over.
        c.asked.push_back({bsize, nreps});
        if (c.asked.size() <= c.script.size())
            return c.script[c.asked.size() - 1];
        if (!c.tail)
            ADD_FAILURE() << "measured past the script at " << c.asked.back();
        // ADD_FAILURE does not stop the test, so the probe still needs an answer.
        return c.tail.value_or(0);
    }
};

template <class T> std::vector<T> cat(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Braces in place of the parentheses would pick the initializer-list constructor, not n copies.
times repeat(int n, int time) { return times(static_cast<std::size_t>(n), time); }

// Calibration measurements at 1 KiB: counts from..to, doubling.
calls doubling(int from, int to) {
    calls out;
    // from must be at least 1, since zero would double to zero and never end the loop.
    for (int n = from; n <= to; n *= 2)
        out.push_back({1024, n});
    return out;
}

// Size-loop measurements from (bsize, nreps) up to the block to, inclusive.
calls stepping(int bsize, int nreps, int to) {
    calls out;
    // The product of size and count stays constant until the count reaches 1, then doubles with
    // the block: (1024, 4), (2048, 2), (4096, 1), (8192, 1).
    for (; bsize <= to; bsize *= 2, nreps = nreps > 1 ? nreps / 2 : 1)
        out.push_back({bsize, nreps});
    return out;
}

struct cache_case {
    const char* name;
    times script;
    std::optional<int> tail;
    // Half the block whose time first exceeds the reference plus half of it, rounded down. With
    // reference 7 the limit is 7 + 3 = 10, so 11 at 1024 bytes gives 512.
    int level1;
    // Level 2 starts again at the block that ended level 1, allowing a quarter over the reference.
    // In the row {-1, 7, 11, 13, 28} the 11 allows 13; doubled to 22 for 2048 bytes it allows 27,
    // so 28 ends there and gives 1024.
    int level2;
    calls expected;
};

constexpr int mib = cache_bound;
// The row with 24 zeros before its first nonzero time relies on this being 2^24, the 25th count
// when doubling from 1.
constexpr int top = cache_max_reps;

// A first time of -1 (a clock that stepped back) lets any later reading end
// the calibration; it is how the reference gets below ten.
// One case a row or two, as in a table.
// clang-format off
const std::vector<cache_case> cases = {
    {"coarse clock: zero readings, then exactly ten times the first",
     {0, 0, 3, 20, 29, 30, 31, 45, 46, 28, 29}, {}, 2048, 4096,
     {{1024, 1}, {1024, 2}, {1024, 4}, {1024, 4}, {1024, 8}, {1024, 16},
      {1024, 16}, {2048, 8}, {4096, 4}, {4096, 2}, {8192, 1}}},
    {"level 1, reference 7: 10 goes on", {-1, 7, 10, 21, 43, 54}, {}, 2048, 2048,
     {{1024, 1}, {1024, 1}, {1024, 1}, {2048, 1}, {4096, 1}, {4096, 1}}},
    {"level 1, reference 7: 11 ends at 1024 bytes", {-1, 7, 11, 13, 28}, {}, 512, 1024,
     {{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}, {2048, 1}}},
    {"level 1, reference 8: 12 goes on", {-1, 8, 12, 25, 31, 63}, {}, 1024, 2048,
     {{1024, 1}, {1024, 1}, {1024, 1}, {2048, 1}, {2048, 1}, {4096, 1}}},
    {"level 1, reference 8: 13 ends; level 2 ends at once", {-1, 8, 13, 17}, {}, 512, 512,
     {{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}}},
    {"level 2, reference 7: 8 goes on", {-1, 4, 7, 8, 18}, {}, 512, 1024,
     {{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}, {2048, 1}}},
    {"level 2, reference 15 halved to 7: 9 ends", {-1, -20, 9, 15, 9}, {}, 512, 512,
     {{1024, 1}, {1024, 1}, {1024, 2}, {1024, 2}, {1024, 1}}},
    {"level 2, reference 8: 10 goes on", {1, 4, 9, 10, 15, 16, 10, 21}, {}, 1024, 2048,
     {{1024, 1}, {1024, 1}, {1024, 2}, {1024, 4}, {1024, 4}, {2048, 2}, {2048, 1}, {4096, 1}}},
    {"level 2, reference 8: 11 ends", {1, 4, 9, 10, 15, 16, 11}, {}, 1024, 1024,
     {{1024, 1}, {1024, 1}, {1024, 2}, {1024, 4}, {1024, 4}, {2048, 2}, {2048, 1}}},
    {"count of 1: the reference doubles, and is not halved between the loops",
     {1, 15, 22, 45, 91, 113, 228}, {}, 2048, 4096,
     {{1024, 1}, {1024, 1}, {1024, 1}, {2048, 1}, {4096, 1}, {4096, 1}, {8192, 1}}},
    {"no block passes level 1: both get the bound", {1, 10}, 0, mib, mib,
     cat<call>({doubling(1, 1), doubling(1, 1), stepping(1024, 1, mib)})},
    {"level 1 ends at 1 MiB, level 2 runs past it", cat<int>({{1, 10}, repeat(10, 0), {15361, 19201}}),
     {}, mib / 2, mib,
     cat<call>({doubling(1, 1), doubling(1, 1), stepping(1024, 1, mib), {{mib, 1}}})},
    {"level 1 ends at once, level 2 runs past the bound", {1, 10, 16}, 0, 512, mib,
     cat<call>({doubling(1, 1), doubling(1, 1), {{1024, 1}}, stepping(1024, 1, mib)})},
    {"bytes per measurement stay constant while the count is above 1",
     cat<int>({repeat(11, 0), {1, 10}}), 0, mib, mib,
     cat<call>({doubling(1, 2048), doubling(2048, 2048), stepping(1024, 2048, mib)})},
    {"never-advancing clock gives up at the count bound", {}, 0, mib, mib, doubling(1, top)},
    {"first nonzero time at the count bound", cat<int>({repeat(24, 0), {5, 7, 11, 7}}), {}, 512, 512,
     cat<call>({doubling(1, top), {{1024, top}, {1024, top}, {1024, top / 2}}})},
    {"clock that advanced once: the second stage stops at the count bound", {1}, 0, mib, mib,
     cat<call>({doubling(1, 1), doubling(1, top), stepping(1024, top, mib)})},
    {"times at the top of int", {INT_MAX}, INT_MAX, mib, mib,
     cat<call>({doubling(1, 1), doubling(1, top), stepping(1024, top, mib)})},
    {"reference at the top of int doubles at every step", {1, INT_MAX}, INT_MAX, mib, mib,
     cat<call>({doubling(1, 1), doubling(1, 1), stepping(1024, 1, mib)})},
};
// clang-format on

void PrintTo(const cache_case& c, std::ostream* os) { *os << c.name; }

class CacheProbe : public testing::TestWithParam<cache_case> {};

TEST_P(CacheProbe, SizesAndMeasurements) {
    const cache_case& c = GetParam();
    SCOPED_TRACE(c.name);
    scripted_clock clock{c.script, c.tail, {}};
    const cache_sizes got = probe_cache_sizes(scripted_clock::measure, &clock);
    EXPECT_EQ(got.level1, c.level1);
    EXPECT_EQ(got.level2, c.level2);
    // Also catches a probe that stops early, which the clock itself does not report.
    EXPECT_EQ(clock.asked, c.expected);
    for (const call& a : clock.asked) {
        EXPECT_LE(a.bsize, cache_bound) << a;
        EXPECT_GE(a.nreps, 1) << a;
        EXPECT_LE(a.nreps, cache_max_reps) << a;
    }
}

// Tests are numbered by row position, so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Scripted, CacheProbe, testing::ValuesIn(cases));

TEST(TimeClear, ClearsTheFirstBytesOnly) {
    // A nonzero fill lets cleared bytes be told from untouched ones.
    std::vector<unsigned char> block(64, 0xAA);
    // A short clear may take less than one clock tick, so zero is accepted.
    EXPECT_GE(time_clear(block.data(), 10, 3), 0);
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 10),
              std::vector<unsigned char>(10, 0));
    EXPECT_EQ(std::vector<unsigned char>(block.begin() + 10, block.end()),
              std::vector<unsigned char>(54, 0xAA));
}

TEST(TimeClear, NoRepetitionsClearNothing) {
    for (int nreps : {0, -1}) {
        // Made anew for each count, so one pass cannot affect the next.
        std::vector<unsigned char> block(64, 0xAA);
        EXPECT_GE(time_clear(block.data(), 64, nreps), 0);
        EXPECT_EQ(block, std::vector<unsigned char>(64, 0xAA)) << nreps;
    }
}

} // namespace
