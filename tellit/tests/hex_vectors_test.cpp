// The vector hex encoders and decoders against the byte-by-byte rules, at
// every level this processor runs: random cases, every alignment and tail,
// a bad digit at every position.
#include "hex_rules.h"
#include "hex_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using tellit_platform::hex_level;
using tellit_platform::hex_vectors;
using tellit_platform::hex_vectors_for;

using hex_rules::decoded;
using hex_rules::decoding;
using hex_rules::encoded;
using hex_rules::random_digits;
using hex_rules::value;

// The vectors first, then the pair rules for what they leave: the way the
// emitter uses them.
decoding decoded_by(const hex_vectors& v, const std::string& digits, std::size_t align) {
    std::vector<char> in(digits.size() + align + 1);
    std::copy(digits.begin(), digits.end(), in.begin() + static_cast<std::ptrdiff_t>(align));
    // Room for exactly the bytes the digits make, and a guard after it.
    constexpr std::size_t guard = 32;
    const std::size_t room = digits.size() / 2;
    std::vector<char> out(room + guard, '\x5a');
    const std::size_t taken = v.decode(in.data() + align, digits.size(), out.data());
    EXPECT_EQ(taken % 2, 0u);
    EXPECT_LE(taken, digits.size());
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                            [](char c) { return c == '\x5a'; }))
        << "wrote past the room, " << digits.size() << " digits";
    decoding rest = decoded(digits, taken);
    rest.bytes.insert(0, out.data(), taken / 2);
    return rest;
}

std::string random_bytes(std::mt19937& gen, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

class hex_vectors_test : public testing::TestWithParam<hex_level> {};

// Plain, and joined: there every newline byte is encoded as a space. The
// bytes are random, with newlines and spaces made common.
TEST_P(hex_vectors_test, encodes_every_length_and_alignment_as_the_pairs) {
    const hex_vectors v = hex_vectors_for(GetParam());
    const hex_vectors none = hex_vectors_for(hex_level::none);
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

std::string level_name(const testing::TestParamInfo<hex_level>& level) {
    switch (level.param) {
    case hex_level::none: return "none";
    case hex_level::sse2: return "sse2";
    case hex_level::avx2: return "avx2";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(levels, hex_vectors_test,
                         testing::Values(hex_level::none, hex_level::sse2, hex_level::avx2),
                         level_name);

} // namespace
