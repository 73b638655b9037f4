// How the output file is opened. The build picks files_posix.cpp,
// files_windows.cpp or files_other.cpp, which also tell what the platform
// knows of an open file (copy.h).
#pragma once

#include <cstdio>

namespace tellit_platform {

// The standard open of name with mode; where that fails because the file
// cannot be opened anew at all, and name stands for one of the process's
// open descriptors (/dev/stdout on a socket), a stream of its own on that
// descriptor. Either stream is the caller's to close.
std::FILE* open_output_file(const char* name, const char* mode);

} // namespace tellit_platform
