// What POSIX tells of an open file.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellit_platform {

file_facts facts_of(std::FILE* f) {
    const int fd = fileno(f);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return {};
    const int flags = fcntl(fd, F_GETFL);
    file_facts facts;
    facts.known = true;
    facts.regular = S_ISREG(st.st_mode);
    // A failed fcntl gives -1, which has every bit set, so the sign is tested before O_APPEND.
    facts.appending = flags >= 0 && (flags & O_APPEND) != 0;
    // Inode numbers repeat across devices, so identity needs both.
    facts.volume = static_cast<unsigned long long>(st.st_dev);
    facts.index = static_cast<unsigned long long>(st.st_ino);
    return facts;
}

long long size_of(std::FILE* f) {
    const int fd = fileno(f);
    struct stat st {};
    // An empty file gives 0, so -1 can only mean failure.
    return fd >= 0 && fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

} // namespace tellit_platform
