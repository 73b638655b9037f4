// The header's layout as C++ sees it, from the one table that the probe
// shares (tellgauge_layout.h): what hostgauge writes from and archheader
// writes and checks from.
#pragma once

#include "tellgauge_layout.h"

#include <cstddef>

namespace layout {

enum class row {
#define TELLGAUGE_ROW(s, name, k, f, v, t) name,
    TELLGAUGE_LAYOUT(TELLGAUGE_ROW)
#undef TELLGAUGE_ROW
};

enum class kind { compiled, machine, bytes, fixed, run };
enum class form { align, size, log2, float_bits, double_bits, max, fixed, cache, bit, rshift };

struct entry {
    const char* section; // the banner before it, when it opens a section
    const char* name;
    row id;
    kind how;
    form what;
    int value; // this build's, for compiled and machine rows
    const char* text;
};

inline constexpr entry rows[] = {
#define TELLGAUGE_ROW(s, name, k, f, v, t) {s, #name, row::name, kind::k, form::f, static_cast<int>(v), t},
    TELLGAUGE_LAYOUT(TELLGAUGE_ROW)
#undef TELLGAUGE_ROW
};
inline constexpr std::size_t count = sizeof rows / sizeof rows[0];

inline constexpr char ff_str[] = TELLGAUGE_FF_STR;
inline constexpr int log2s[17] = TELLGAUGE_LOG2S;
inline constexpr int max_bytes = (sizeof ff_str - 1) / 2;

// Sizes past the table have no entry; they write 0 like any other size that
// is not a power of two.
constexpr int log2_of(int size) {
    return size >= 0 && static_cast<std::size_t>(size) < sizeof log2s / sizeof log2s[0] ? log2s[size]
                                                                                       : 0;
}

// The all-ones digits of an unsigned type of size bytes, 1 to max_bytes.
constexpr const char* ff_digits(int size) {
    return ff_str + (sizeof ff_str - 1 - 2 * static_cast<std::size_t>(size));
}

// The digit expression's format, with the type, the digits, an empty text
// and the type again.
inline constexpr const char max_format[] = "((%s)0x%s%s + (%s)0)\n";

} // namespace layout
