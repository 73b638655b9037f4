/*
 * Copies the arguments after the program name into a heap array that a cursor and a count then
 * walk together.
 */
#include "arguments.h"

#include <cstdlib>
#include <cstring>

namespace tellit {

bool take_arguments(emitter& s, int argc, char** argv) {
    const int n = argc > 1 ? argc - 1 : 0;
    // The extra slot keeps the size above zero: malloc(0) may return null, which would read as
    // failure.
    s.list = static_cast<const char**>(
        std::malloc(sizeof(const char*) * static_cast<std::size_t>(n + 1)));
    if (s.list == nullptr)
        return false;
    for (int i = 0; i < n; ++i)
        s.list[i] = argv[i + 1];
    s.args = s.list;
    s.args_left = n;
    return true;
}

void consume(emitter& s, int n) {
    s.args += n;
    s.args_left -= n;
}

bool is_arg(const emitter& s, const char* text) {
    return s.args_left > 0 && std::strcmp(s.args[0], text) == 0;
}

} // namespace tellit
