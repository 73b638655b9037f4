// The line items of a source, as the tests' reference: what the standard
// read-a-line takes, at most item_bytes through the first newline, less that
// newline and up to the item's first NUL.
#pragma once

#include "line_scan.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace line_rules {

inline std::vector<std::string> items(const std::string& data) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t k = std::min(tellit_platform::item_bytes, data.size() - at);
        const std::size_t nl = data.find('\n', at);
        if (nl != std::string::npos && nl < at + k)
            k = nl - at + 1;
        std::string line = data.substr(at, k);
        at += k;
        if (line.back() == '\n')
            line.pop_back();
        out.push_back(line.substr(0, line.find('\0')));
    }
    return out;
}

} // namespace line_rules
