// Arguments of 1 MiB, which no exec can pass (the kernel caps one argument at
// 32 pages), given to the runs in-process.
#include "argv_list.h"
#include "hostgauge.h"
#include "scratch.h"
#include "tellit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// 1048576 bytes. It is even, so mib / 2 copies of a two-character unit make exactly one mebibyte.
constexpr std::size_t mib = 1u << 20;

struct result {
    int status;
    std::string out;
};

// Rewinding comes first because the run leaves the position after its last byte, and C requires a
// positioning call between writing a stream and reading it. Bytes are appended by count, so NULs
// are kept.
std::string read_all(std::FILE* f) {
    std::string data;
    std::rewind(f);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    return data;
}

// Nothing is written to in beforehand. The list must outlive the call, since argv points into its
// strings.
result run(std::vector<std::string> args) {
    std::FILE* in = scratch_file();
    std::FILE* out = scratch_file();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    argv_list list("tellit", std::move(args));
    // The output stays empty here and is filled only once the run has returned.
    result r{tellit_run(list.argc(), list.argv(), in, out), {}};
    r.out = read_all(out);
    std::fclose(in);
    std::fclose(out);
    return r;
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Both status and out are checked, even for failing cases: the bad -x operand still expects the
// 524288 bytes decoded before the "z".
struct big_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
};

TEST(HostileArguments, OneMebibyte) {
    const std::string x = repeat("x", mib);
    // With -h each byte becomes two digits, so x gives 2097152 characters of "78", then "0a" for
    // the newline.
    const std::vector<big_case> cases = {
        {"plain item", {x, "b"}, 0, x + " b\n"},
        {"-q operand", {"a", "-q", x}, 0, "a" + x + "\n"},
        {"-Q attached", {"-Q" + x, "b"}, 0, x + " b\n"},
        {"-u operand", {"-u", repeat("ab", mib / 2)}, 0, repeat("AB", mib / 2) + "\n"},
        {"-x operand", {"-x", repeat("41", mib / 2)}, 0, repeat("A", mib / 2) + "\n"},
        {"-x operand bad at the end", {"-x", repeat("42", mib / 2) + "z"}, 1, repeat("B", mib / 2)},
        {"hex output", {"-h", x}, 0, repeat("78", mib) + "0a"},
        {"hex items", {"-X", repeat("0a", mib / 2)}, 0, repeat("\n", mib / 2) + "\n"},
        {"-e suffix unused", {"-e", x, "t"}, 0, "t\n"},
        {"-w name too long to open", {"-w", x, "t"}, 1, ""},
        {"-e suffix too long to open", {"-e", x, "-w", "o", "t"}, 1, ""},
    };
    for (const big_case& c : cases) {
        const result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Comparing inside EXPECT_TRUE makes a failure report only the sizes, where EXPECT_EQ
        // would print both huge strings.
        EXPECT_TRUE(r.out == c.out)
            << c.name << ": " << r.out.size() << " bytes, expected " << c.out.size();
    }
}

// The message carries the whole path, however long.
TEST(HostileArguments, OneMebibytePathForHostgauge) {
    std::string path = repeat("p", mib);
    std::FILE* err = scratch_file();
    ASSERT_NE(err, nullptr);
    // The braces copy path, so it is still whole for the expected message below.
    argv_list list("hostgauge", {path});
    EXPECT_EQ(hostgauge_run(list.argc(), list.argv(), err), 1);
    EXPECT_TRUE(read_all(err) == "hostgauge: can't open " + path + " for writing\n");
    std::fclose(err);
}

} // namespace
