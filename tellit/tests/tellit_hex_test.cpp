// Hex digits through the whole run: decoding of -x and -X items, and encoding
// under -h into every kind of stream buffer a caller may hand in, against
// the byte-by-byte rules.
#include "argv_list.h"
#include "hex_rules.h"
#include "line_rules.h"
#include "scratch.h"
#include "tellit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

int run(std::vector<std::string> args, std::FILE* out) {
    argv_list list("tellit", std::move(args));
    return tellit_run(list.argc(), list.argv(), stdin, out);
}

// An output file of the test's own among the scratch files, made empty by
// each open and removed at the end: some hosts allow only so many
// std::tmpfile()s.
struct output_file {
    const std::string path = scratch_path("tellit-hex-test");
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

// Every kind of buffer a caller may hand in: unbuffered, line-buffered,
// tiny and odd-sized, large, the C library's own, and with bytes already
// waiting in it.
struct buffering {
    int mode;
    std::size_t size; // 0: the C library's own buffer
    const char* waiting;
};
constexpr buffering buffer_kinds[] = {
    {_IONBF, 0, ""},    {_IOLBF, 0, "x"},          {_IOFBF, 0, ""},     {_IOFBF, 0, "abc"},
    {_IOFBF, 1, ""},    {_IOFBF, 3, "z"},          {_IOFBF, 7, "wait"}, {_IOFBF, 4096, "q"},
    {_IOFBF, 4097, ""}, {_IOFBF, 131072, "12345"},
};

// A stream buffer of exactly the size the stream is given, and bytes after
// it that no writer may touch: a write past the buffer's end shows in any
// build, not under a sanitizer alone.
struct guarded_room {
    static constexpr std::size_t guard = 64;
    static constexpr char mark = '\x5a';
    std::vector<char> bytes;
    char* give(std::size_t size) {
        bytes.assign(size + guard, mark);
        return size ? bytes.data() : nullptr;
    }
    bool intact() const {
        return std::all_of(bytes.end() - guard, bytes.end(), [](char c) { return c == mark; });
    }
};

// A fresh output with buffer b over room, b.waiting in it; null where the
// library refuses the size or mode (Windows: a line buffer, one byte), for
// such a stream is none a caller can hand in.
std::FILE* buffered(const output_file& output, const buffering& b, guarded_room& room) {
    std::FILE* out = output.fresh();
    if (out == nullptr)
        return nullptr;
    if (std::setvbuf(out, room.give(b.size), b.mode, b.size) != 0) {
        std::fclose(out);
        return nullptr;
    }
    std::fputs(b.waiting, out);
    return out;
}

// The encoder fills whatever buffer the output has, flushing it whole when
// full.
TEST(tellit_hex, encodes_into_every_kind_of_output_buffer) {
    const output_file output;
    std::mt19937 gen(8);
    std::string bytes(200000, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(gen() & 0xFF);
    const std::string item_bytes(bytes.substr(0, 1000));
    for (const buffering& b : buffer_kinds) {
        guarded_room room;
        std::FILE* out = buffered(output, b, room);
        if (out == nullptr)
            continue;
        // A long run of bytes through -x, short ones around it, and -s
        // between: every path of the encoder.
        const std::string digits = encoded(bytes);
        ASSERT_EQ(run({"-h", "-n", "a", "-x", digits, "-s", "-x", encoded(item_bytes), "bc"}, out),
                  0);
        EXPECT_EQ(contents(out), b.waiting + encoded("a" + bytes + " " + item_bytes + "bc"))
            << "mode " << b.mode << " size " << b.size;
        EXPECT_TRUE(room.intact()) << "wrote past the buffer, size " << b.size;
        std::fclose(out);
    }
}

// Lines of a file go into the output's buffer a run at a time, joined or
// decoded, as far as its room goes: the same bytes as item by item, in
// every kind of buffer. The option before them ends the word before, and
// empty lines keep their spaces.
TEST(tellit_hex, line_sources_fill_every_kind_of_output_buffer) {
    const output_file output;
    const output_file words_file;
    const output_file digits_file;
    std::mt19937 gen(9);
    std::string words;
    std::string joined;
    std::string digits;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        std::string word(gen() % 9 == 0 ? 0 : gen() % 120, 'w');
        for (auto& c : word)
            c = static_cast<char>('a' + gen() % 26);
        words += word + "\n";
        joined += (i == 0 ? "" : " ") + word;
        const std::string line = random_digits(gen, gen() % 130);
        digits += line + "\n";
        bytes += decoded(line).bytes;
    }
    for (const auto& [name, text] : {std::pair{&words_file, &words}, {&digits_file, &digits}}) {
        std::FILE* f = std::fopen(name->path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text->data(), 1, text->size(), f);
        std::fclose(f);
    }
    struct source {
        std::vector<std::string> args;
        std::string want;
    };
    const source sources[] = {
        {{"-n", "a", "-r", words_file.path, "z"}, "a" + joined + " z"},
        {{"-h", "-n", "a", "-r", words_file.path, "z"}, encoded("a" + joined + " z")},
        {{"-n", "-X", "-r", digits_file.path, "41"}, bytes + "A"},
        {{"-h", "-n", "-X", "-r", digits_file.path}, encoded(bytes)},
    };
    for (const buffering& b : buffer_kinds) {
        for (const source& src : sources) {
            guarded_room room;
            std::FILE* out = buffered(output, b, room);
            if (out == nullptr)
                continue;
            ASSERT_EQ(run(src.args, out), 0);
            EXPECT_TRUE(contents(out) == b.waiting + src.want)
                << src.args[1] << " " << src.args[2] << ", mode " << b.mode << " size " << b.size;
            EXPECT_TRUE(room.intact()) << "wrote past the buffer, size " << b.size;
            std::fclose(out);
        }
    }
}

// Lines of digits with NULs, bad digits after them, odd counts and lines
// over 999 bytes: each item, up to its first NUL, decodes as the pair rules
// say, and the first that fails ends the run with what it completed.
TEST(tellit_hex, decodes_lines_as_the_pair_rules_say) {
    const output_file output;
    const output_file lines_file;
    std::mt19937 gen(10);
    for (int round = 0; round < 30; ++round) {
        std::string data;
        while (data.size() < 150000) {
            std::string line = random_digits(gen, gen() % 5 == 0 ? gen() % 2500 : gen() % 90);
            if (!line.empty() && gen() % 7 == 0)
                line[gen() % line.size()] = '\0';
            // Bad digits in every third round; in the others the run goes
            // on for longer.
            if (round % 3 == 0 && !line.empty() && gen() % 7 == 0)
                line[gen() % line.size()] = 'g';
            data += line + "\n";
        }
        std::string want;
        bool ok = true;
        for (const std::string& item : line_rules::items(data)) {
            const auto d = decoded(item);
            want += d.bytes;
            ok = d.ok;
            if (!ok)
                break;
        }
        std::FILE* f = std::fopen(lines_file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        std::FILE* out = output.fresh();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(run({"-n", "-X", "-r", lines_file.path}, out), ok ? 0 : 1) << "round " << round;
        EXPECT_TRUE(contents(out) == want) << "round " << round;
        std::fclose(out);
    }
}

} // namespace
