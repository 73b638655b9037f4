// Hex digits through the whole run: decoding of -x and -X items, and encoding
// under -h into every kind of stream buffer a caller may hand in, against
// the byte-by-byte rules.
#include "argv_list.h"
#include "hex_rules.h"
#include "tellit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

int run(std::vector<std::string> args, std::FILE* out) {
    argv_list list("tellit", std::move(args));
    return tellit_run(list.argc(), list.argv(), stdin, out);
}

// An output file of the test's own in the temporary directory, made empty
// by each open and removed at the end: some hosts allow only so many
// std::tmpfile()s.
struct output_file {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tellit-hex-test-" + std::to_string(std::random_device{}())))
                                 .string();
    ~output_file() { std::remove(path.c_str()); }
    std::FILE* fresh() const { return std::fopen(path.c_str(), "w+b"); }
};

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

using hex_rules::decoded;
using hex_rules::encoded;
using hex_rules::random_digits;

// Lengths around the vectors' blocks and the run's 16 KiB chunk of bytes,
// each with no bad digit and with one at a random place, through -x and -X.
TEST(tellit_hex, decodes_items_as_the_pair_rules_say) {
    const output_file output;
    std::mt19937 gen(7);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 140; ++n)
        lengths.push_back(n);
    for (const std::size_t around : {32768u, 65536u})
        for (std::size_t n = around - 70; n <= around + 70; n += 7)
            lengths.push_back(n);
    for (const std::size_t n : lengths) {
        for (const bool spoilt : {false, true}) {
            std::string digits = random_digits(gen, n);
            if (spoilt && n > 0)
                digits[gen() % n] = "g /\x80\x19:@G"[gen() % 8];
            const auto [bytes, ok] = decoded(digits);
            for (const bool items : {false, true}) {
                std::FILE* out = output.fresh();
                ASSERT_NE(out, nullptr);
                const int status =
                    items ? run({"-n", "-X", digits}, out) : run({"-n", "-x", digits}, out);
                EXPECT_EQ(status, ok ? 0 : 1) << "length " << n;
                EXPECT_EQ(contents(out), bytes) << "length " << n << (items ? " -X" : " -x");
                std::fclose(out);
            }
        }
    }
}

// The encoder fills whatever buffer the output has, flushing it whole when
// full: unbuffered, line-buffered, tiny and odd-sized, large, the C
// library's own, and with bytes already waiting in it.
TEST(tellit_hex, encodes_into_every_kind_of_output_buffer) {
    const output_file output;
    std::mt19937 gen(8);
    std::string bytes(200000, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(gen() & 0xFF);
    struct buffering {
        int mode;
        std::size_t size; // 0: the C library's own buffer
        const char* waiting;
    };
    const buffering cases[] = {
        {_IONBF, 0, ""},    {_IOLBF, 0, "x"},          {_IOFBF, 0, ""},     {_IOFBF, 0, "abc"},
        {_IOFBF, 1, ""},    {_IOFBF, 3, "z"},          {_IOFBF, 7, "wait"}, {_IOFBF, 4096, "q"},
        {_IOFBF, 4097, ""}, {_IOFBF, 131072, "12345"},
    };
    const std::string item_bytes(bytes.substr(0, 1000));
    for (const buffering& b : cases) {
        std::FILE* out = output.fresh();
        ASSERT_NE(out, nullptr);
        std::vector<char> room(b.size + 1);
        // Some libraries refuse a size or mode (Windows: a line buffer, one
        // byte); such a stream is none a caller can hand in.
        if (std::setvbuf(out, b.size ? room.data() : nullptr, b.mode, b.size) != 0) {
            std::fclose(out);
            continue;
        }
        std::fputs(b.waiting, out);
        // A long run of bytes through -x, short ones around it, and -s
        // between: every path of the encoder.
        const std::string digits = encoded(bytes);
        ASSERT_EQ(run({"-h", "-n", "a", "-x", digits, "-s", "-x", encoded(item_bytes), "bc"}, out),
                  0);
        EXPECT_EQ(contents(out), b.waiting + encoded("a" + bytes + " " + item_bytes + "bc"))
            << "mode " << b.mode << " size " << b.size;
        std::fclose(out);
    }
}

} // namespace
