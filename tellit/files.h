// What the platform tells of an open file, for the copy (copy.h) and the
// line sources. The build picks files_posix.cpp, files_windows.cpp or
// files_other.cpp.
#pragma once

#include <cstdio>

namespace tellit_platform {

// What the platform tells of the file below a stream. Where known is false,
// nothing else is known.
struct file_facts {
    bool known = false;
    bool regular = false;
    bool appending = false; // every write goes to the end of the file
    unsigned long long volume = 0;
    unsigned long long index = 0; // with volume, the file's identity
};
file_facts facts_of(std::FILE* f);

// The size of f's file now; -1 where the platform cannot tell.
long long size_of(std::FILE* f);

} // namespace tellit_platform
