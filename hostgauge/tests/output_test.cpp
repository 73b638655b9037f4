// The header output in-process, for what no shell can time or set up: the
// old header stays readable until the new one is whole, a failed finish
// removes the new file, also when the move itself fails, a reader of the old
// header goes on reading it, a link that stands for an open file is written
// in place, and the output path allocates nothing.
#include "argv_list.h"
#include "failing_new.h"
#include "hostgauge.h"
#include "output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace {

namespace fs = std::filesystem;

// Whether the allocation armed by allocations_left has failed; disarms it.
bool allocation_failed() {
    const bool failed = allocations_left < 0;
    allocations_left = -1;
    return failed;
}

// The header is a text stream: on Windows its lines end in CR LF.
#ifdef _WIN32
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// The file of a name as the C library opens it.
std::string read_named(const std::string& name) {
    std::string data;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            data += static_cast<char>(c);
        std::fclose(f);
    }
    return data;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class header_output_test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        const fs::path tmp = fs::temp_directory_path();
        for (int tries = 0; dir.empty() && tries < 100; ++tries) {
            const fs::path name = tmp / ("output-test-" + std::to_string(random()));
            if (fs::create_directory(name))
                dir = name;
        }
        ASSERT_FALSE(dir.empty());
        target = dir / "arch.h";
        write_file(target, "old\n");
    }
    void TearDown() override {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    // The output opened for the target, with text written to it.
    std::FILE* open_with(const char* text) {
        std::FILE* out = nullptr;
        EXPECT_EQ(open_header(target.string().c_str(), out), open_result::opened);
        if (out)
            std::fputs(text, out);
        return out;
    }

    fs::path dir;
    fs::path target;
};

TEST_F(header_output_test, OldHeaderStaysUntilTheNewOneIsWhole) {
    std::FILE* out = open_with("new\n");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fflush(out), 0);
    EXPECT_EQ(read_file(target), "old\n");
#ifdef __linux__
    // The new file has no name until the finish.
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
#endif
    EXPECT_TRUE(finish_header(out, true));
    EXPECT_EQ(read_file(target), "new" + eol);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
}

TEST_F(header_output_test, UnwrittenHeaderLeavesTheOldOne) {
    std::FILE* out = open_with("partial");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(finish_header(out, false));
    EXPECT_EQ(read_file(target), "old\n");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
}

TEST_F(header_output_test, FailedMoveRemovesTheNewFile) {
    std::FILE* out = open_with("new\n");
    ASSERT_NE(out, nullptr);
    // The target turns into a directory that is not empty: no move can
    // replace it.
    fs::remove(target);
    fs::create_directory(target);
    write_file(target / "inside", "kept\n");
    EXPECT_FALSE(finish_header(out, true));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
    EXPECT_EQ(read_file(target / "inside"), "kept\n");
}

// On POSIX hosts the move replaces the name and the reader keeps the old
// file; Windows refuses to replace a file that is open, and the run fails
// with the old header in place. Either way the new file is gone.
TEST_F(header_output_test, ReaderOfTheOldHeaderReadsItWhole) {
    std::FILE* held = std::fopen(target.string().c_str(), "rb");
    ASSERT_NE(held, nullptr);
    std::FILE* out = open_with("new\n");
    ASSERT_NE(out, nullptr);
#ifdef _WIN32
    EXPECT_FALSE(finish_header(out, true));
    EXPECT_EQ(read_file(target), "old\n");
#else
    EXPECT_TRUE(finish_header(out, true));
    EXPECT_EQ(read_file(target), "new\n");
#endif
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
    char line[8] = {};
    EXPECT_NE(std::fgets(line, sizeof line, held), nullptr);
    EXPECT_STREQ(line, "old\n");
    std::fclose(held);
}

// A name's bytes beyond ASCII name the file the C library's open names: the
// new file replaces that one.
TEST_F(header_output_test, NameBeyondAsciiIsTheNameReplaced) {
    const std::string name = (dir / "").string() + "\x80\xe9.h";
    std::FILE* old = std::fopen(name.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fputs("old\n", old);
    ASSERT_EQ(std::fclose(old), 0);
    std::FILE* out = nullptr;
    ASSERT_EQ(open_header(name.c_str(), out), open_result::opened);
    std::fputs("new\n", out);
    EXPECT_TRUE(finish_header(out, true));
    EXPECT_EQ(read_named(name), "new" + eol);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(header_output_test, LinkToAnOpenDeletedFileIsWrittenInPlace) {
#ifdef __linux__
    std::FILE* held = std::fopen(target.string().c_str(), "r");
    ASSERT_NE(held, nullptr);
    fs::remove(target);
    // The link's text names the deleted file: followed by its text it would
    // create a file of that name.
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(held));
    std::FILE* out = nullptr;
    ASSERT_EQ(open_header(link.c_str(), out), open_result::opened);
    std::fputs("new\n", out);
    EXPECT_TRUE(finish_header(out, true));
    EXPECT_TRUE(names_in(dir).empty());
    char line[8] = {};
    EXPECT_NE(std::fgets(line, sizeof line, held), nullptr);
    EXPECT_STREQ(line, "new\n");
    std::fclose(held);
#else
    GTEST_SKIP() << "needs /proc/self/fd";
#endif
}

// No step of the output allocates: with every allocation failing, a run
// through a link, over a header with an extended attribute where the host
// has them, replaces it, and so does hostgauge's whole run.
TEST_F(header_output_test, OutputAllocatesNothing) {
    if (!allocations_can_fail())
        GTEST_SKIP() << "a memory checker serves the allocations";
    std::string path = target.string();
    std::set<std::string> names{"arch.h"};
#ifndef _WIN32
    fs::create_symlink("arch.h", dir / "link-to-the-header.h");
    path = (dir / "link-to-the-header.h").string();
    names.insert("link-to-the-header.h");
#endif
#ifdef __linux__
    setxattr(target.c_str(), "user.origin", "a value longer than a short string", 34, 0);
#endif
    every_one_after = true;
    allocations_left = 0;
    std::FILE* out = nullptr;
    const open_result opened = open_header(path.c_str(), out);
    bool done = false;
    if (opened == open_result::opened) {
        std::fputs("new\n", out);
        done = finish_header(out, true);
    }
    every_one_after = false;
    EXPECT_FALSE(allocation_failed());
    EXPECT_TRUE(done);
    EXPECT_EQ(read_file(target), "new" + eol);
    EXPECT_EQ(names_in(dir), names);
}

TEST_F(header_output_test, RunAllocatesNothing) {
    if (!allocations_can_fail())
        GTEST_SKIP() << "a memory checker serves the allocations";
    const std::string path = target.string();
    argv_list args("hostgauge", {path});
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    every_one_after = true;
    allocations_left = 0;
    const int status = hostgauge_run(args.argc(), args.argv(), err);
    every_one_after = false;
    EXPECT_FALSE(allocation_failed());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::ftell(err), 0L);
    std::fclose(err);
    EXPECT_NE(read_file(target), "old\n");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"arch.h"});
}

} // namespace
