// Stream buffers sized by what the file below the stream is. The build picks
// buffers_posix.cpp or buffers_other.cpp; a size of 0 keeps the C library's
// own choice.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tellit_platform {

// No size below is larger.
constexpr std::size_t largest_buffer = std::size_t{256} << 10;

// For writing: large for regular files, block and character devices (not
// terminals), the hex digits of a whole block of lines read taking one
// write; the size of a pipe's capacity for pipes and sockets.
std::size_t output_buffer_size(std::FILE* f);

// For reading standard input: larger blocks from a pipe, where the library
// would read a few KiB at a time.
std::size_t input_buffer_size(std::FILE* f);

} // namespace tellit_platform
