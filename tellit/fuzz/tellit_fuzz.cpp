// libFuzzer target over tellit's in-process run.
//
// Framing of one input (decoding is total, so every byte string is a case):
//   byte 0   the number n of arguments;
//   then     n arguments, each ended by a NUL byte (the input may end first);
//   the rest R = stdin | f | g | L1 L2: the last four bytes give the lengths
//            of the files "f" and "g", 16 bits each, low byte first; their
//            contents stand just before them (clipped to what is there), and
//            standard input is what remains. With fewer than four bytes, R is
//            standard input alone.
// Each run happens in a scratch directory (the working directory) that holds
// exactly f and g. Inputs holding a '/' anywhere are refused, so that no run
// can name a path outside it (/dev/zero, the source tree).
//
// Invariants: the status is 0 or 1; the run leaves no descriptor open; when
// the list starts with no head option, the run with -h in front writes the
// hexadecimal encoding of what the plain run writes, with the same status; and
// f read as a line file (-r f, read a block at a time) gives the same output
// and status as the same bytes read as standard input (-i, a line at a time),
// unless f or g holds a -i, which would read standard input itself; and g
// appended to itself by two copies (-ab g -n -R g -R g) holds four times
// what it held, each copy taking what the file held when it began.
// The sanitizers add: no crash, leak or bad memory access.
//
// Runs that would go on for ever are cut short, and take no part in the
// differential checks:
//   - after 5 ms of processor time every later open fails, which ends a run
//     that keeps opening files with status 1 (the working directory becomes a
//     deleted one); a line source naming itself again ends by itself after
//     1000 replaced sources, but not always within that time;
//   - a file copied into itself many times over (-ab g -R g -R g ...)
//     doubles with each copy; file sizes are capped, so a write fails and the
//     run ends with status 1.
#include "argv_list.h"
#include "tellit.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr rlim_t file_cap = 16u << 20;
constexpr long watchdog_us = 5000; // ordinary inputs take well under a millisecond

struct fuzz_case {
    std::vector<std::string> args;
    std::string in, f, g;
};

struct outcome {
    int status = 0;
    std::string out;
    bool cut_short = false;
    std::time_t start = 0;
};

int home_fd = -1; // the fuzzer's own working directory
int work_fd = -1; // the scratch directory
int void_fd = -1; // a deleted directory: nothing opens there
volatile std::sig_atomic_t watchdog_fired = 0;
std::string scratch_base;
std::FILE* std_in = nullptr;
std::FILE* std_out = nullptr;

fuzz_case decode(const std::uint8_t* data, std::size_t size) {
    fuzz_case c;
    std::size_t i = 0;
    const unsigned n = size > 0 ? data[i++] : 0u;
    for (unsigned k = 0; k < n && i < size; ++k) {
        const std::size_t start = i;
        while (i < size && data[i] != 0)
            ++i;
        c.args.emplace_back(reinterpret_cast<const char*>(data + start), i - start);
        if (i < size)
            ++i;
    }
    std::string rest(reinterpret_cast<const char*>(data + i), size - i);
    if (rest.size() < 4) {
        c.in = rest;
        return c;
    }
    auto length = [&rest](std::size_t at) {
        const auto lo = static_cast<unsigned char>(rest[at]);
        const auto hi = static_cast<unsigned char>(rest[at + 1]);
        return static_cast<std::size_t>(lo) | static_cast<std::size_t>(hi) << 8;
    };
    const std::size_t l1 = length(rest.size() - 4);
    const std::size_t l2 = length(rest.size() - 2);
    rest.resize(rest.size() - 4);
    const std::size_t g_len = l2 < rest.size() ? l2 : rest.size();
    c.g = rest.substr(rest.size() - g_len);
    rest.resize(rest.size() - g_len);
    const std::size_t f_len = l1 < rest.size() ? l1 : rest.size();
    c.f = rest.substr(rest.size() - f_len);
    rest.resize(rest.size() - f_len);
    c.in = rest;
    return c;
}

void die(const char* what, const fuzz_case& c) {
    std::fprintf(stderr, "tellit_fuzz: %s\n  args:", what);
    for (const std::string& a : c.args)
        std::fprintf(stderr, " [%s]", a.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

void on_watchdog(int) {
    watchdog_fired = 1;
    fchdir(void_fd);
}

// Processor time, so that a slow machine gives a run the same work.
void set_watchdog(long microseconds) {
    itimerval t{};
    t.it_value.tv_sec = microseconds / 1000000;
    t.it_value.tv_usec = microseconds % 1000000;
    setitimer(ITIMER_PROF, &t, nullptr);
}

// Plain descriptors: this runs for every input, and a stream costs a buffer.
void write_file(const char* name, const std::string& data) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
        close(fd) != 0)
        std::abort();
}

// Empties the scratch directory and lays down f and g.
void prepare(const fuzz_case& c) {
    if (fchdir(work_fd) != 0)
        std::abort();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(".", ec))
        std::filesystem::remove_all(e.path(), ec);
    write_file("f", c.f);
    write_file("g", c.g);
}

void reset_stream(std::FILE* s, const std::string& data) {
    std::fflush(s);
    if (ftruncate(fileno(s), 0) != 0)
        std::abort();
    std::rewind(s);
    std::fwrite(data.data(), 1, data.size(), s);
    std::fflush(s);
    std::rewind(s);
    std::clearerr(s);
}

std::string read_back(std::FILE* s) {
    std::fflush(s);
    std::string data;
    std::rewind(s);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, s)) > 0)
        data.append(buf, n);
    return data;
}

int lowest_free_fd() {
    const int fd = dup(0);
    close(fd);
    return fd;
}

outcome run(const fuzz_case& c, bool hex_head) {
    prepare(c);
    reset_stream(std_in, c.in);
    reset_stream(std_out, "");
    std::vector<std::string> args = c.args;
    if (hex_head)
        args.insert(args.begin(), "-h");
    argv_list list("tellit", std::move(args));

    watchdog_fired = 0;
    set_watchdog(watchdog_us);
    outcome o;
    o.start = std::time(nullptr);
    const int free_fd = lowest_free_fd();
    o.status = tellit_run(list.argc(), list.argv(), std_in, std_out);
    set_watchdog(0);
    if (lowest_free_fd() != free_fd)
        die("a descriptor was left open", c);
    if (o.status != 0 && o.status != 1)
        die("status is neither 0 nor 1", c);
    o.cut_short = watchdog_fired != 0;
    o.out = read_back(std_out);
    if (o.out.size() >= file_cap / 2)
        o.cut_short = true;
    // The fuzzer reads its corpus by relative paths.
    if (fchdir(home_fd) != 0)
        std::abort();
    return o;
}

// The head options that -h must precede to stay a head option itself.
bool starts_with_head_option(const fuzz_case& c) {
    if (c.args.empty())
        return false;
    const std::string& a = c.args[0];
    return a == "-e" || a == "-h" || (a.size() >= 2 && a[0] == '-' && (a[1] == 'w' || a[1] == 'a'));
}

std::string hex_of(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        h += digits[b >> 4];
        h += digits[b & 0xFu];
    }
    return h;
}

// Runs a, then b (with -h in front if b_hex), and dies unless b writes what a
// writes (its hex if b_hex) with the same status. The date may move on
// between the two runs; a pair that ran within one second must agree.
void check_pair(const fuzz_case& a, const fuzz_case& b, bool b_hex, const char* what) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const outcome x = run(a, false);
        const outcome y = run(b, b_hex);
        const std::time_t end = std::time(nullptr);
        if (x.cut_short || y.cut_short)
            return;
        if (x.status == y.status && y.out == (b_hex ? hex_of(x.out) : x.out))
            return;
        if (end == x.start)
            die(what, b);
    }
}

void check_line_reads(const fuzz_case& c) {
    auto holds = [&c](const char* option) {
        return c.f.find(option) != std::string::npos || c.g.find(option) != std::string::npos;
    };
    if (c.f.empty() || holds("-i"))
        return;
    const fuzz_case file{{"-r", "f"}, "", c.f, c.g};
    const fuzz_case input{{"-i"}, c.f, c.f, c.g};
    check_pair(file, input, false, "f read by -r and by -i differ");
}

std::string read_file(const char* name) {
    std::string data;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return data;
}

void check_self_copy(const fuzz_case& c) {
    if (c.g.empty())
        return;
    const fuzz_case twice{{"-ab", "g", "-n", "-R", "g", "-R", "g"}, "", c.f, c.g};
    prepare(twice);
    argv_list list("tellit", twice.args);
    const int status = tellit_run(list.argc(), list.argv(), std_in, std_out);
    const std::string got = read_file("g");
    if (fchdir(home_fd) != 0)
        std::abort();
    if (status != 0 || got != c.g + c.g + c.g + c.g)
        die("g copied into itself twice does not hold four times its bytes", twice);
}

// TELLIT_FUZZ_SHOW=1 prints each input as a table row instead of running it.
void show(const fuzz_case& c) {
    auto lit = [](const std::string& s) {
        std::string r = "b\"";
        for (const char ch : s) {
            const auto b = static_cast<unsigned char>(ch);
            char esc[8];
            if (b == '\\' || b == '"' || b < 0x20 || b > 0x7e)
                std::snprintf(esc, sizeof esc, "\\x%02x", b);
            else
                std::snprintf(esc, sizeof esc, "%c", b);
            r += esc;
        }
        return r + "\"";
    };
    std::printf("{\"args\": [");
    for (const std::string& a : c.args)
        std::printf("%s, ", lit(a).c_str());
    std::printf("], \"stdin\": %s, \"files\": {\"f\": %s, \"g\": %s}},\n", lit(c.in).c_str(),
                lit(c.f).c_str(), lit(c.g).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    char dir[] = "/tmp/tellit-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    const std::string base = dir;
    scratch_base = base;
    const std::string work = base + "/work", gone = base + "/gone";
    if (mkdir(work.c_str(), 0700) != 0 || mkdir(gone.c_str(), 0700) != 0)
        std::abort();
    home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    work_fd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    void_fd = open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0 || work_fd < 0 || void_fd < 0 || rmdir(gone.c_str()) != 0)
        std::abort();
    std_in = std::tmpfile();
    std_out = std::tmpfile();
    if (std_in == nullptr || std_out == nullptr)
        std::abort();
    const rlimit cap{file_cap, file_cap};
    setrlimit(RLIMIT_FSIZE, &cap);
    struct sigaction sa {};
    sa.sa_handler = on_watchdog;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGPROF, &sa, nullptr);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch_base, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::memchr(data, '/', size) != nullptr)
        return -1;
    // libFuzzer takes this signal as a crash; here a capped write must simply fail.
    std::signal(SIGXFSZ, SIG_IGN);
    const fuzz_case c = decode(data, size);
    static const bool showing = std::getenv("TELLIT_FUZZ_SHOW") != nullptr;
    if (showing) {
        show(c);
        return 0;
    }
    if (starts_with_head_option(c))
        run(c, false);
    else
        check_pair(c, c, true, "-h output is not the hex of the plain output, or not its status");
    check_line_reads(c);
    check_self_copy(c);
    return 0;
}
