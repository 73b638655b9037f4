// In-process checks of what the black-box table cannot see: which streams a
// run leaves open, and how it treats the standard streams it is given.
#include "argv_list.h"
#include "hex_rules.h"
#include "line_rules.h"
#include "tellit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

int run(std::vector<std::string> args, std::FILE* in, std::FILE* out) {
    argv_list list("tellit", std::move(args));
    return tellit_run(list.argc(), list.argv(), in, out);
}

// What is left in f from its position on.
std::string rest(std::FILE* f) {
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    return rest(f);
}

// A standard input that holds input, read from its start, and an empty
// standard output, both closed at the end of the scope.
struct stream_pair {
    explicit stream_pair(const std::string& input) : in(std::tmpfile()), out(std::tmpfile()) {
        if (in != nullptr) {
            std::fputs(input.c_str(), in);
            std::rewind(in);
        }
    }
    ~stream_pair() {
        for (std::FILE* f : {in, out})
            if (f != nullptr)
                std::fclose(f);
    }
    stream_pair(const stream_pair&) = delete;
    stream_pair& operator=(const stream_pair&) = delete;
    bool opened() const { return in != nullptr && out != nullptr; }

    std::FILE* in;
    std::FILE* out;
};

std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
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

// The text is cut at 24 characters: a five-digit year keeps four digits.
// The rows cannot know whether the host's time type and library reach it.
TEST_F(TellitRun, AYearPast9999IsCutToFourDigits) {
    constexpr long long year_10000 = 253402300800; // 10000-01-01 00:00:00 UTC
    const auto when = static_cast<std::time_t>(year_10000);
    if (sizeof(std::time_t) < 8 || std::gmtime(&when) == nullptr)
        GTEST_SKIP() << "the year 10000 is past this host's time type or library";
    epoch_env epoch(std::to_string(year_10000));
    EXPECT_EQ(run({"-d"}, in, out), 0);
    EXPECT_EQ(contents(out), "Sat Jan  1 00:00:00 1000\n");
}

TEST_F(TellitRun, AFailedRunLeavesStandardOutputFlushed) {
    // Read back by name, past the stream: what the stream still held would
    // not be there.
    const std::string name = path("stdout");
    std::FILE* o = std::fopen(name.c_str(), "w");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(run({"kept", "-x", "4142zz"}, in, o), 1);
    EXPECT_EQ(read_file(name), "keptAB");
    std::fclose(o);
}

TEST_F(TellitRun, StandardOutputStandsAtTheEndOfACopy) {
    // A copy may go past the stream; the stream must still know where the
    // file stands, for the caller that goes on writing. (A stream that has
    // been positioned once keeps the position in mind.)
    const std::string data = file("data", std::string(100000, 'c'));
    std::rewind(out);
    EXPECT_EQ(run({"a", "-R", data, "b"}, in, out), 0);
    EXPECT_EQ(std::ftell(out), 100003);
    EXPECT_NE(std::fputs("more", out), EOF);
    EXPECT_TRUE(contents(out) == "a" + std::string(100000, 'c') + "b\nmore");
}

TEST_F(TellitRun, StandardInputIsLeftAfterTheLastLineRead) {
    // A source replaced by -r, a second -i after it, a failure on a line: the
    // lines read and the bytes left must add up to the input, whether the
    // input fits one read or spans many.
    const std::string f = file("f", "F1\nF2\n");
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "l" + std::to_string(i) + "\n";
    std::string many_items = many.substr(0, many.size() - 1);
    std::replace(many_items.begin(), many_items.end(), '\n', ' ');
    struct Case {
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"a\nb\n-x\nzz\nrest\n", {"-i"}, 1, "a b", "rest\n"},
        {"a\n-r\n" + f + "\nrest\nmore\n", {"-i"}, 0, "aF1 F2\n", "rest\nmore\n"},
        {"a\n-r\n" + f + "\nb\nc\n", {"-i", "x", "-i"}, 0, "aF1 F2 xb c\n", ""},
        {many + "-x\nzz\nafter\n", {"-i"}, 1, many_items, "after\n"},
        {"-r\n" + f + "\n" + many, {"-i", "-i"}, 0, "F1 F2" + many_items + "\n", ""},
        {many + "-r\n" + f + "\n" + many, {"-n", "-i"}, 0, many_items + "F1 F2", many},
    };
    for (const auto& c : cases) {
        stream_pair io(c.input);
        ASSERT_TRUE(io.opened());
        EXPECT_EQ(run(c.args, io.in, io.out), c.status) << c.input.substr(0, 20);
        EXPECT_EQ(std::ftell(io.in), static_cast<long>(c.input.size() - c.left.size()));
        EXPECT_TRUE(rest(io.in) == c.left) << c.input.substr(0, 20);
        EXPECT_TRUE(contents(io.out) == c.out) << c.input.substr(0, 20);
    }
}

#if defined(__linux__)
// The write end of the pipe that the slow producer's test holds open; the
// alarm closes it, to end a read that waits for the end of the data.
volatile std::sig_atomic_t held_open = -1;
volatile std::sig_atomic_t alarm_rang = 0;

void on_alarm(int) {
    alarm_rang = 1;
    close(held_open);
}
#endif

TEST_F(TellitRun, LinesOfASlowProducerComeOutAsTheyArrive) {
#if !defined(__linux__)
    GTEST_SKIP() << "needs named pipes";
#else
    // A pipe whose writer stays open after three lines, the last of which
    // ends the run with status 1: as standard input, and as a line file
    // named by -r. A reader that waited for a full block or for the end of
    // the data would wait until the alarm closes the pipe.
    const std::string feed = path("feed");
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    for (const bool as_stdin : {true, false}) {
        const int rd = open(feed.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(rd, 0);
        held_open = open(feed.c_str(), O_WRONLY);
        ASSERT_GE(held_open, 0);
        ASSERT_EQ(fcntl(rd, F_SETFL, 0), 0);
        std::FILE* i = fdopen(rd, "r");
        ASSERT_NE(i, nullptr);
        const std::string lines = "first\n-x\nzz\n";
        ASSERT_EQ(write(held_open, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        std::FILE* o = std::tmpfile();
        ASSERT_NE(o, nullptr);
        alarm_rang = 0;
        const auto saved = std::signal(SIGALRM, on_alarm);
        alarm(20);
        const int status = as_stdin ? run({"-i"}, i, o) : run({"-r", feed}, in, o);
        alarm(0);
        std::signal(SIGALRM, saved);
        if (!alarm_rang)
            close(held_open);
        std::fclose(i);
        EXPECT_FALSE(alarm_rang) << "the lines waited for more input, as_stdin " << as_stdin;
        EXPECT_EQ(status, 1) << as_stdin;
        EXPECT_EQ(contents(o), "first") << as_stdin;
        std::fclose(o);
    }
#endif
}

#if defined(__linux__)
struct thread_run {
    std::vector<std::string> args;
    std::FILE* in;
    std::FILE* out;
    int status;
};

void* run_thread(void* p) {
    auto* r = static_cast<thread_run*>(p);
    r->status = run(r->args, r->in, r->out);
    return nullptr;
}

// Whether a thread can start here at all: some emulators hang in the call
// that makes one. Tried in a child process, which is given ten seconds.
bool threads_start() {
    const pid_t child = fork();
    if (child == 0) {
        pthread_t t;
        const bool ok = pthread_create(
                            &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0 &&
                        pthread_join(t, nullptr) == 0;
        _exit(ok ? 0 : 1);
    }
    if (child < 0)
        return false;
    int status = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// Runs r on a thread of its own with the given stack; false if none started.
bool run_on_thread(thread_run& r, std::size_t stack) {
    pthread_attr_t attr;
    pthread_t t;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const bool started = pthread_attr_setstacksize(&attr, stack) == 0 &&
                         pthread_create(&t, &attr, run_thread, &r) == 0;
    pthread_attr_destroy(&attr);
    return started && pthread_join(t, nullptr) == 0;
}
#endif

TEST_F(TellitRun, RunsOnAThreadWithA64KiBStack) {
#if !defined(__linux__)
    GTEST_SKIP() << "sets the thread's stack through pthreads";
#else
    if (!threads_start())
        GTEST_SKIP() << "no thread starts on this host";
    // Where the system's floor for a thread stack is higher (aarch64), that.
    const std::size_t stack =
        std::max<std::size_t>(65536, static_cast<std::size_t>(sysconf(_SC_THREAD_STACK_MIN)));
    const std::string big(1 << 20, 'y');
    std::string hex_big, upper_big, digits_big;
    for (std::size_t k = 0; k < big.size() / 2; ++k) {
        hex_big += "79";
        upper_big += "Y";
        digits_big += "59";
    }
    const std::string data = file("data", std::string("\x00\xff", 2) + big);
    const std::string line(500, 'y');
    const std::string lines = file("lines", "-u\nab\n" + line + "\n-x\n4142\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
    };
    std::string hex_data = "00ff";
    for (std::size_t k = 0; k < big.size(); ++k)
        hex_data += "79";
    const std::vector<Case> cases = {
        {{"hello"}, "", 0, "hello\n"},
        {{"-n", "-R", data}, "", 0, std::string("\x00\xff", 2) + big},
        {{"-h", "-n", "-R", data}, "", 0, hex_data},
        {{"-r", lines, "-i"}, "c\nd\n", 0, "AB" + line + "ABc d\n"},
        {{"-u", big.substr(0, big.size() / 2)}, "", 0, upper_big + "\n"},
        {{"-x", digits_big}, "", 0, upper_big + "\n"},
        {{"-X", digits_big, "zz"}, "", 1, upper_big},
        {{"-h", "-n", big.substr(0, big.size() / 2)}, "", 0, hex_big},
    };
    for (const auto& c : cases) {
        stream_pair io(c.input);
        ASSERT_TRUE(io.opened());
        thread_run r{c.args, io.in, io.out, -1};
        ASSERT_TRUE(run_on_thread(r, stack));
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_TRUE(contents(io.out) == c.out) << c.args[0];
    }
    // The date, whose text cannot be stated: its length.
    thread_run d{{"-d"}, in, out, -1};
    ASSERT_TRUE(run_on_thread(d, stack));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(contents(out).size(), 25u);
#endif
}

// Random lines with NULs and newlines anywhere, short, long and over 999
// bytes, from a file and from standard input, plain and under -h: each item
// is what the standard read-a-line takes, less its newline, up to its first
// NUL.
TEST_F(TellitRun, LinesWithNulsAnywhereSplitAsReadALine) {
    std::mt19937 gen(11);
    for (int round = 0; round < 40; ++round) {
        std::string data;
        while (data.size() < 70000) {
            const std::size_t n = gen() % 4 == 0 ? gen() % 1200 : gen() % 40;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned r = gen() % 64;
                data += r == 0 ? '\0' : static_cast<char>('a' + r % 26);
            }
            data += '\n';
        }
        if (round % 2 == 1)
            data.pop_back(); // the last line without its newline
        std::string want;
        for (const std::string& item : line_rules::items(data))
            want += item + " ";
        want.back() = '\n';
        // Plain and, every other round, encoded: each joins whole lines its
        // own way.
        const bool hex = round % 2 == 0;
        if (hex)
            want = hex_rules::encoded(want);
        std::vector<std::string> head;
        if (hex)
            head.push_back("-h");
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), head.begin(), head.end());
            return args;
        };
        const std::string name = file("lines", data);
        ASSERT_EQ(run(with({"-r", name}), in, out), 0);
        EXPECT_TRUE(contents(out) == want) << "round " << round << " from a file";
        std::fclose(out);
        out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        std::FILE* input = std::tmpfile();
        ASSERT_NE(input, nullptr);
        std::fwrite(data.data(), 1, data.size(), input);
        std::rewind(input);
        ASSERT_EQ(run(with({"-i"}), input, out), 0);
        std::fclose(input);
        EXPECT_TRUE(contents(out) == want) << "round " << round << " from standard input";
        std::fclose(out);
        out = std::tmpfile();
        ASSERT_NE(out, nullptr);
    }
}

// Lines of standard input are split in the stream's own buffer; the stream
// still holds its bytes as they came, for a caller that reads on or reads
// them again after the run, also after a run that abandons it.
TEST_F(TellitRun, StandardInputKeepsItsBytesAfterLinesAreCutOut) {
    // Read-only streams, which seek within their buffer where they can;
    // binary, so that the offsets are the bytes' on every host.
    const auto read_only = [&](const std::string& name, const std::string& text) {
        return std::fopen(file(name, text).c_str(), "rb");
    };
    const std::string other = file("other", "x\n");
    const std::string data = std::string("a\nb\0c\n-r\n", 9) + other + "\nrest\nof it\n";
    std::FILE* input = read_only("input", data);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(run({"-i", "end"}, input, out), 0);
    EXPECT_EQ(contents(out), "a bx end\n");
    // Read back from the start while the buffer still holds it.
    EXPECT_EQ(std::ftell(input), static_cast<long>(data.find("rest\n")));
    ASSERT_EQ(std::fseek(input, 0, SEEK_SET), 0);
    EXPECT_EQ(rest(input), data);
    std::fclose(input);

    // A run that fails on a line of standard input gives its newline back too.
    const std::string digits = "4142\n41zz\nmore\n";
    input = read_only("digits", digits);
    ASSERT_NE(input, nullptr);
    std::FILE* failed = std::tmpfile();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(run({"-X", "-i"}, input, failed), 1);
    EXPECT_EQ(contents(failed), "ABA");
    EXPECT_EQ(std::ftell(input), 10);
    ASSERT_EQ(std::fseek(input, 0, SEEK_SET), 0);
    EXPECT_EQ(rest(input), digits);
    std::fclose(failed);
    std::fclose(input);
}

} // namespace
