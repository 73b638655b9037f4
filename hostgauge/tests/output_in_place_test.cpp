// The header output of a host with neither POSIX nor Windows calls
// (output_in_place.cpp), built here natively: every header is written in
// place through the plain open.
#include "output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif

class in_place_test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        for (int tries = 0; dir.empty() && tries < 100; ++tries) {
            const fs::path name =
                fs::temp_directory_path() / ("in-place-" + std::to_string(random()));
            if (fs::create_directory(name))
                dir = name;
        }
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    fs::path dir;
};

// A reader that holds the old header open reads the new one: the same file
// was written.
TEST_F(in_place_test, ExistingHeaderIsWrittenInPlace) {
    const fs::path target = dir / "arch.h";
    std::ofstream(target, std::ios::binary) << "old header\n";
    std::FILE* held = std::fopen(target.string().c_str(), "rb");
    ASSERT_NE(held, nullptr);
    std::FILE* out = nullptr;
    ASSERT_EQ(open_header(target.string().c_str(), out), open_result::opened);
    std::fputs("new\n", out);
    EXPECT_TRUE(finish_header(out, true));
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, held), nullptr);
    EXPECT_EQ(line, "new" + eol);
    std::fclose(held);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(in_place_test, NewHeaderIsCreatedAndAFailedOneReported) {
    const fs::path target = dir / "arch.h";
    std::FILE* out = nullptr;
    ASSERT_EQ(open_header(target.string().c_str(), out), open_result::opened);
    std::fputs("partial", out);
    EXPECT_FALSE(finish_header(out, false));
    EXPECT_EQ(read_file(target), "partial");
    std::FILE* none = nullptr;
    EXPECT_EQ(open_header((dir / "no" / "arch.h").string().c_str(), none),
              open_result::cannot_open);
}

} // namespace
