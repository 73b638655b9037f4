#include "head.h"

#include "arguments.h"
#include "buffers.h"
#include "open_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tellit {
namespace {

const char dash[] = "-";

// -w/-a at args[0]: takes the first following argument that does not begin
// with a dash as the file name and rewrites the list around it.
bool take_output_option(emitter& s) {
    const char* option = s.args[0];
    if (std::strlen(option) > 4)
        return false;
    int k = 1;
    while (k < s.args_left && s.args[k][0] == '-')
        ++k;
    if (k == s.args_left)
        return false;
    s.name_param = s.args[k];
    const std::size_t name_size = std::strlen(s.name_param);
    const std::size_t suffix_size = std::strlen(s.suffix);
    s.out_name = static_cast<char*>(std::malloc(name_size + suffix_size + 1));
    if (s.out_name == nullptr)
        return false;
    std::memcpy(s.out_name, s.name_param, name_size);
    std::memcpy(s.out_name + name_size, s.suffix, suffix_size + 1);
    std::size_t mode_size = std::strlen(option + 1);
    std::memcpy(s.mode, option + 1, mode_size + 1);
    if (s.mode[mode_size - 1] == '-') {
        // The file name's place becomes a lone dash: the rest is literal.
        s.mode[--mode_size] = '\0';
        s.args[k] = dash;
        consume(s, 1);
        return true;
    }
    for (int i = k; i > 1; --i)
        s.args[i] = s.args[i - 1];
    consume(s, 2);
    return true;
}

} // namespace

bool parse_head(emitter& s) {
    if (is_arg(s, "-e")) {
        if (s.args_left < 2)
            return false;
        s.suffix = s.args[1];
        consume(s, 2);
    }
    if (s.args_left > 0 && s.args[0][0] == '-' && (s.args[0][1] == 'w' || s.args[0][1] == 'a'))
        if (!take_output_option(s))
            return false;
    if (is_arg(s, "-h")) {
        s.put = &hex_writers();
        consume(s, 1);
    }
    if (is_arg(s, "-n")) {
        s.final_newline = false;
        consume(s, 1);
    }
    return true;
}

bool open_output(emitter& s) {
    if (s.out_name == nullptr || s.out_name[0] == '\0')
        return true;
    s.w.out = tellit_platform::open_output_file(s.out_name, s.mode);
    if (s.w.out == nullptr)
        return false;
    // The state holds the buffer, and outlives the stream.
    if (const std::size_t n = tellit_platform::output_buffer_size(s.w.out)) {
        if (char* buffer = s.out_buffer.get(n))
            std::setvbuf(s.w.out, buffer, _IOFBF, n);
    }
    return true;
}

} // namespace tellit
