// How the output file is opened. The build picks open_output_posix.cpp where names
// such as /dev/stdout stand for open descriptors, else open_output_plain.cpp.
#pragma once

#include <cstdio>

namespace tellit_platform {

// The standard open of name with mode; where that fails because the file
// cannot be opened anew at all, and name stands for one of the process's
// open descriptors (/dev/stdout on a socket), a stream of its own on that
// descriptor. Either stream is the caller's to close.
std::FILE* open_output_file(const char* name, const char* mode);

} // namespace tellit_platform
