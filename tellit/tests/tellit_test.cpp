// In-process checks of what the black-box table cannot see: which streams a
// run leaves open, and how it treats the standard streams it is given.
#include "argv_list.h"
#include "tellit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

int run(std::vector<std::string> args, std::FILE* in, std::FILE* out) {
    argv_list list("tellit", std::move(args));
    return tellit_run(list.argc(), list.argv(), in, out);
}

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

class TellitRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tellit-test-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        in = std::tmpfile();
        out = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        std::fclose(in);
        std::fclose(out);
        fs::remove_all(dir);
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
};

#if defined(__linux__)
long open_descriptors() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}
#endif

TEST_F(TellitRun, EveryPathClosesTheStreamsItOpened) {
#if !defined(__linux__)
    GTEST_SKIP() << "counts descriptors through /proc";
#else
    const std::string lines = file("lines", "a\nb\n");
    const std::string bad = file("bad", "-x\nzz\nnot read\n");
    const std::string to_missing = file("to_missing", "-r\n" + path("missing") + "\nnot read\n");
    const std::string copy_from_line = file("copy", "-R\n" + lines + "\nafter\n");
    const std::string o = path("o");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"-w", o, "-r", lines, "-R", lines}, 0},
        {{"-w", o, "-r", copy_from_line}, 0},
        {{"-w", o, "-x", "zz"}, 1},                  // output open at the failure
        {{"-w", o, "-r", bad}, 1},                   // output and line source open
        {{"-w", o, "-r", to_missing}, 1},            // open fails while a source is active
        {{"-w", o, "-r", dir.string()}, 1},          // read error on a line source
        {{"-w", o, "-R", dir.string()}, 1},          // read error on a copy source
        {{"-w", "/dev/full", "-R", "/dev/zero"}, 1}, // write error during a copy
        {{"-w", "/dev/full", "text"}, 1},            // close error
        {{"-w", path("nodir/o"), "text"}, 1},        // output open fails
        {{"-i", "-r", lines}, 0},                    // standard input replaced
    };
    for (const auto& c : cases) {
        const long before = open_descriptors();
        EXPECT_EQ(run(c.args, in, out), c.status) << c.args[2];
        EXPECT_EQ(open_descriptors(), before) << c.args[2];
    }
#endif
}

TEST_F(TellitRun, ReplacedLineSourceIsClosedAtOnce) {
#if !defined(__linux__)
    GTEST_SKIP() << "limits descriptors through setrlimit";
#else
    // Each file hands over to the next; with the old ones kept open the chain
    // would run out of descriptors long before its end.
    const int depth = 200;
    std::string next = file("last", "end\n");
    for (int i = depth; i > 0; --i)
        next = file("chain" + std::to_string(i), "-r\n" + next + "\nnever\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(open_descriptors() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int status = run({"-r", next, "tail"}, in, out);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents(out), "end tail\n");
#endif
}

TEST_F(TellitRun, StandardStreamsStayOpenAndHoldTheOutput) {
    std::fputs("-u\nab\n", in);
    std::rewind(in);
    EXPECT_EQ(run({"x", "-i", "-x", "41zz"}, in, out), 1);
    EXPECT_EQ(contents(out), "xABA");
    // Both streams are still usable by the caller.
    EXPECT_NE(std::fputs("more", out), EOF);
    EXPECT_EQ(contents(out), "xABAmore");
    std::rewind(in);
    char buf[8] = {};
    EXPECT_NE(std::fgets(buf, sizeof buf, in), nullptr);
    EXPECT_STREQ(buf, "-u\n");
}

TEST_F(TellitRun, RunsShareNoState) {
    EXPECT_EQ(run({"-h", "-X", "-q"}, in, out), 0);
    std::FILE* second = std::tmpfile();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(run({"41", "-q"}, in, second), 0);
    EXPECT_EQ(contents(second), "41\n");
    std::fclose(second);
    EXPECT_EQ(contents(out), "0a");
}

TEST_F(TellitRun, EveryWriterPathReportsAFailedWrite) {
    // A stream opened for reading fails every write at once, without the
    // buffering that would hide the error until the end. Each case ends in
    // -i: a run that went on after its failed write would read a line.
    std::fputs("line\n", in);
    const std::string data = file("data", "raw");
    const std::vector<std::vector<std::string>> cases = {
        {"word", "-i"},           {"-s", "-i"},
        {"-q", "t", "-i"},        {"-Qt", "-i"},
        {"-u", "t", "-i"},        {"-x", "41", "-i"},
        {"-X", "41", "-i"},       {"-d", "-i"},
        {"-R", data, "-i"},       {"-h", "word", "-i"},
        {"-h", "-s", "-i"},       {"-h", "-x", "41", "-i"},
        {"-h", "-R", data, "-i"},
    };
    for (const auto& args : cases) {
        std::rewind(in);
        std::FILE* read_only = std::fopen(data.c_str(), "r");
        ASSERT_NE(read_only, nullptr);
        EXPECT_EQ(run(args, in, read_only), 1) << args[0] << " " << args[1];
        EXPECT_EQ(std::ftell(in), 0) << args[0] << " " << args[1];
        std::fclose(read_only);
    }
    // The final newline alone, plain and encoded; and no write at all.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-h"}}) {
        std::FILE* read_only = std::fopen(data.c_str(), "r");
        ASSERT_NE(read_only, nullptr);
        EXPECT_EQ(run(args, in, read_only), 1);
        std::fclose(read_only);
    }
    std::FILE* read_only = std::fopen(data.c_str(), "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(run({"-n"}, in, read_only), 0);
    std::fclose(read_only);
}

// SOURCE_DATE_EPOCH set for the life of the object; what was there before
// comes back afterwards.
class epoch_env {
  public:
    explicit epoch_env(const std::string& value) {
        if (const char* old = std::getenv(name)) {
            saved = old;
            had = true;
        }
        put(value.c_str());
    }
    ~epoch_env() { had ? put(saved.c_str()) : drop(); }
    epoch_env(const epoch_env&) = delete;
    epoch_env& operator=(const epoch_env&) = delete;

  private:
#if defined(_WIN32)
    static void put(const char* value) { _putenv_s(name, value); }
    static void drop() { _putenv_s(name, ""); }
#else
    static void put(const char* value) { setenv(name, value, 1); }
    static void drop() { unsetenv(name); }
#endif
    static constexpr const char* name = "SOURCE_DATE_EPOCH";
    std::string saved;
    bool had = false;
};

// The black-box rows cannot know how wide the host's time type is: one count
// past its largest ends the run, keeping what came before.
TEST_F(TellitRun, SourceDateEpochPastTheTimeTypeFails) {
    const auto past = static_cast<std::uintmax_t>(std::numeric_limits<std::time_t>::max()) + 1;
    epoch_env epoch(std::to_string(past));
    EXPECT_EQ(run({"kept", "-d", "lost"}, in, out), 1);
    EXPECT_EQ(contents(out), "kept");
}

} // namespace
