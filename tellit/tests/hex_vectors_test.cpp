// The vector hex encoders and decoders, and the line scans, against the
// byte-by-byte rules, at every level this processor runs: random cases,
// every alignment and tail, a bad digit at every position.
#include "hex_rules.h"
#include "hex_vectors.h"
#include "line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using tellit_platform::hex_vectors;
using tellit_platform::hex_vectors_for;
using tellit_platform::line_scans;
using tellit_platform::line_scans_for;
using tellit_platform::vector_level;

using hex_rules::decoded;
using hex_rules::decoding;
using hex_rules::encoded;
using hex_rules::random_digits;
using hex_rules::value;

// The vectors first, then the pair rules for what they leave: the way the
// emitter uses them. They stop exactly at the first byte that is no digit.
decoding decoded_by(const hex_vectors& v, const std::string& digits, std::size_t align) {
    std::vector<char> in(digits.size() + align + 1);
    std::copy(digits.begin(), digits.end(), in.begin() + static_cast<std::ptrdiff_t>(align));
    // Room for exactly the bytes the digits make, and a guard after it.
    constexpr std::size_t guard = 32;
    const std::size_t room = digits.size() / 2;
    std::vector<char> out(room + guard, '\x5a');
    const std::size_t taken = v.decode(in.data() + align, digits.size(), out.data());
    std::size_t first_other = 0;
    while (first_other < digits.size() && value(digits[first_other]) >= 0)
        ++first_other;
    EXPECT_EQ(taken, first_other) << digits;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                            [](char c) { return c == '\x5a'; }))
        << "wrote past the room, " << digits.size() << " digits";
    decoding rest = decoded(digits, taken - taken % 2);
    rest.bytes.insert(0, out.data(), taken / 2);
    return rest;
}

std::string random_bytes(std::mt19937& gen, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

class hex_vectors_test : public testing::TestWithParam<vector_level> {};

// Plain, and joined: there every newline byte is encoded as a space. The
// bytes are random, with newlines and spaces made common.
TEST_P(hex_vectors_test, encodes_every_length_and_alignment_as_the_pairs) {
    const hex_vectors v = hex_vectors_for(GetParam());
    const hex_vectors none = hex_vectors_for(vector_level::none);
    std::mt19937 gen(1);
    for (const bool joined : {false, true}) {
        const auto code = joined ? v.encode_joined : v.encode;
        for (std::size_t n = 0; n <= 200; ++n) {
            for (std::size_t align = 0; align < 32; ++align) {
                std::string bytes = random_bytes(gen, n);
                for (auto& c : bytes)
                    c = gen() % 5 == 0 ? "\n "[gen() % 2] : c;
                std::vector<unsigned char> in(n + align + 1);
                std::copy(bytes.begin(), bytes.end(),
                          in.begin() + static_cast<std::ptrdiff_t>(align));
                std::string out(2 * n + 1, '\x5a');
                const std::size_t k = code(in.data() + align, n, out.data());
                ASSERT_LE(k, n);
                // A level the processor runs leaves less than one vector's worth.
                if (v.encode != none.encode)
                    ASSERT_LT(n - k, 16u) << "n " << n;
                else
                    ASSERT_EQ(k, 0u);
                std::string want = bytes.substr(0, k);
                if (joined)
                    std::replace(want.begin(), want.end(), '\n', ' ');
                ASSERT_EQ(out.substr(0, 2 * k), encoded(want)) << "n " << n << " joined " << joined;
                ASSERT_EQ(out[2 * k], '\x5a') << "wrote past what it encoded, n " << n;
            }
        }
    }
}

TEST_P(hex_vectors_test, decodes_every_length_and_alignment_as_the_pairs) {
    const hex_vectors v = hex_vectors_for(GetParam());
    std::mt19937 gen(2);
    for (std::size_t n = 0; n <= 200; ++n) {
        for (std::size_t align = 0; align < 32; ++align) {
            const std::string digits = random_digits(gen, n);
            const decoding want = decoded(digits);
            const decoding got = decoded_by(v, digits, align);
            ASSERT_EQ(got.bytes, want.bytes) << digits;
            ASSERT_EQ(got.ok, want.ok) << digits;
        }
    }
}

// Each byte that is no digit (the ones next to the digit ranges among them)
// at every position of items up to 130 digits: the same bytes before it and
// the same failure.
TEST_P(hex_vectors_test, stops_at_a_bad_digit_at_every_position) {
    const hex_vectors v = hex_vectors_for(GetParam());
    std::mt19937 gen(3);
    std::string bad;
    for (int c = 1; c < 256; ++c)
        if (value(static_cast<char>(c)) < 0)
            bad += static_cast<char>(c);
    for (std::size_t n = 1; n <= 130; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            std::string digits = random_digits(gen, n);
            digits[at] = bad[gen() % bad.size()];
            const decoding want = decoded(digits);
            const decoding got = decoded_by(v, digits, gen() % 32);
            ASSERT_EQ(got.bytes, want.bytes) << "n " << n << " at " << at;
            ASSERT_FALSE(got.ok) << "n " << n << " at " << at;
            ASSERT_FALSE(want.ok);
        }
    }
    // Every byte that is no digit, in every lane of a 64-digit block.
    for (const char b : bad) {
        for (std::size_t at = 0; at < 64; ++at) {
            std::string digits = random_digits(gen, 64);
            digits[at] = b;
            const decoding got = decoded_by(v, digits, 0);
            ASSERT_EQ(got.bytes, decoded(digits).bytes) << static_cast<int>(b) << " at " << at;
            ASSERT_FALSE(got.ok);
        }
    }
}

// --- the scan for whole lines, and the scan of -X lines that decodes

using tellit_platform::stop_at_dash;
using tellit_platform::stop_at_nul;

// Lines of random lengths (short ones, ones about 998 bytes before their
// newline, longer ones, ones of whole blocks of 64 and one less), their
// bytes from chars, the last line maybe without its newline.
std::string random_lines(std::mt19937& gen, std::size_t most, const std::string& chars) {
    std::string data;
    while (data.size() < most) {
        const unsigned kind = gen() % 16;
        const std::size_t n = kind == 0   ? 990 + gen() % 16
                              : kind == 1 ? 1000 + gen() % 200
                              : kind == 2 ? 64 * (1 + gen() % 16) - gen() % 2
                                          : gen() % 70;
        for (std::size_t i = 0; i < n; ++i)
            data += chars[gen() % chars.size()];
        data += '\n';
    }
    data.resize(most);
    return data;
}

// The rule: whole lines, each with its newline within item_bytes, none
// beginning with a dash or holding a NUL where stops says.
std::size_t whole_lines_rule(const std::string& d, unsigned stops) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t nl = d.find('\n', at);
        if (nl == std::string::npos || nl - at >= tellit_platform::item_bytes)
            return at;
        if ((stops & stop_at_dash) != 0 && d[at] == '-')
            return at;
        if ((stops & stop_at_nul) != 0 && d.find('\0', at) < nl)
            return at;
        at = nl + 1;
    }
}

// Lines of letters alone; with a dash, a NUL or a newline now and then;
// with them often enough to fall at every offset of a block.
const std::string line_chars[] = {
    "abcdefgh",
    std::string(64, 'x') + std::string("-\n\0", 3),
    std::string("abcdefgh--\n\n\n\n", 15) + std::string(1, '\0'),
};

// Joined into a block of their own, joined in place (where the bytes after
// the lines must stay as they were: the item path reads them next), and
// encoded.
TEST_P(hex_vectors_test, finds_whole_lines_as_the_rule_says) {
    const line_scans v = line_scans_for(GetParam());
    std::mt19937 gen(4);
    for (int round = 0; round < 400; ++round) {
        const std::string data = random_lines(gen, 1 + gen() % 3000, line_chars[round % 3]);
        for (const unsigned stops :
             {0u, 1u * stop_at_dash, 1u * stop_at_nul, 1u * (stop_at_dash | stop_at_nul)}) {
            // Exactly the bytes, on the heap, at every alignment of a block.
            const std::size_t align = gen() % 64;
            std::vector<char> in(align + data.size());
            std::copy(data.begin(), data.end(), in.begin() + static_cast<std::ptrdiff_t>(align));
            constexpr std::size_t guard = 64;
            std::vector<char> joined(data.size() + guard, '\x5a');
            const std::size_t want = whole_lines_rule(data, stops);
            ASSERT_EQ(v.joined(in.data() + align, data.size(), stops, joined.data()), want)
                << "round " << round << " stops " << stops;
            std::string spaced = data.substr(0, want);
            std::replace(spaced.begin(), spaced.end(), '\n', ' ');
            ASSERT_EQ(std::string(joined.data(), want), spaced) << "round " << round;
            ASSERT_TRUE(std::all_of(joined.begin() + static_cast<std::ptrdiff_t>(data.size()),
                                    joined.end(), [](char c) { return c == '\x5a'; }))
                << "wrote past the bytes, round " << round;

            std::vector<char> digits(2 * data.size() + guard, '\x5a');
            ASSERT_EQ(v.encoded(in.data() + align, data.size(), stops, digits.data()), want);
            ASSERT_EQ(std::string(digits.data(), 2 * want), encoded(spaced)) << "round " << round;
            ASSERT_TRUE(std::all_of(digits.begin() + static_cast<std::ptrdiff_t>(2 * data.size()),
                                    digits.end(), [](char c) { return c == '\x5a'; }))
                << "wrote past the digits, round " << round;

            char* const at = in.data() + align;
            ASSERT_EQ(v.joined(at, data.size(), stops, at), want) << "round " << round;
            ASSERT_EQ(std::string(at, data.size()), spaced + data.substr(want))
                << "in place, round " << round << " stops " << stops;
        }
    }
}

// The rule for -X lines: whole lines of digits alone, within item_bytes, each
// decoded by itself, an odd last digit dropped.
std::size_t decoded_lines_rule(const std::string& d, std::string& bytes) {
    std::size_t at = 0;
    bytes.clear();
    for (;;) {
        const std::size_t nl = d.find('\n', at);
        if (nl == std::string::npos || nl - at >= tellit_platform::item_bytes)
            return at;
        const std::string line = d.substr(at, nl - at);
        if (!std::all_of(line.begin(), line.end(), [](char c) { return value(c) >= 0; }))
            return at;
        bytes += decoded(line.substr(0, line.size() / 2 * 2)).bytes;
        at = nl + 1;
    }
}

TEST_P(hex_vectors_test, decodes_whole_lines_as_the_rule_says) {
    const line_scans v = line_scans_for(GetParam());
    std::mt19937 gen(5);
    const std::string digits = "0123456789abcdefABCDEF";
    for (int round = 0; round < 400; ++round) {
        std::string chars = digits;
        if (round % 3 == 1)
            chars += digits + digits + std::string("-g\0\n", 4);
        std::string data = random_lines(gen, 1 + gen() % 3000, chars);
        // Lines of one length, with one of another length or a byte that is
        // no digit somewhere: lines that keep their length are taken as the
        // last one ended, and must still be seen to end there.
        if (round % 4 == 3) {
            const std::size_t length = std::size_t{64} * (gen() % 3) + 63 + gen() % 3;
            data.clear();
            for (int line = 0; line < 40; ++line)
                data += random_digits(gen, length) + "\n";
            const std::size_t at = gen() % data.size();
            data[at] = "\n-"[gen() % 2];
        }
        const std::size_t align = gen() % 64;
        std::vector<char> in(align + data.size());
        std::copy(data.begin(), data.end(), in.begin() + static_cast<std::ptrdiff_t>(align));
        // Room for half the bytes, as the writers give, and a guard after it.
        constexpr std::size_t guard = 64;
        std::vector<char> out(data.size() / 2 + guard, '\x5a');
        std::size_t made = 0;
        const std::size_t taken = v.decoded(in.data() + align, data.size(), out.data(), made);
        std::string want;
        ASSERT_EQ(taken, decoded_lines_rule(data, want)) << "round " << round;
        ASSERT_EQ(std::string(out.data(), made), want) << "round " << round;
        ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(data.size() / 2),
                                out.end(), [](char c) { return c == '\x5a'; }))
            << "wrote past the room, round " << round;
    }
}

std::string level_name(const testing::TestParamInfo<vector_level>& level) {
    switch (level.param) {
    case vector_level::none: return "none";
    case vector_level::sse2: return "sse2";
    case vector_level::avx2: return "avx2";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(levels, hex_vectors_test,
                         testing::Values(vector_level::none, vector_level::sse2,
                                         vector_level::avx2),
                         level_name);

} // namespace
