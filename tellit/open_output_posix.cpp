// The output's open on POSIX hosts, which reaches a socket through the name
// of its descriptor.
#include "open_output.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellit_platform {
namespace {

#ifdef PATH_MAX
constexpr std::size_t path_room = PATH_MAX;
#else
constexpr std::size_t path_room = 4096;
#endif

// Links followed in search of a descriptor's number.
constexpr int max_links = 40;

// The number that the last part of path spells, as the entries of
// /dev/fd and /proc/self/fd are named; -1 where it is no number.
int last_number(const char* path) {
    const char* part = std::strrchr(path, '/');
    part = part == nullptr ? path : part + 1;
    int n = 0;
    int digits = 0;
    for (; *part >= '0' && *part <= '9' && digits < 9; ++part, ++digits)
        n = n * 10 + (*part - '0');
    return digits > 0 && *part == '\0' ? n : -1;
}

// The open descriptor whose file name reaches: the number that name or a
// link on its way ends in (/dev/stdout leads to /proc/self/fd/1), where that
// descriptor's file is the very one name reaches. -1 where there is none.
int descriptor_of(const char* name) {
    struct stat want {};
    if (stat(name, &want) != 0 || std::strlen(name) >= path_room)
        return -1;
    char at[path_room];
    char text[path_room];
    std::strcpy(at, name);
    for (int links = 0; links <= max_links; ++links) {
        const int fd = last_number(at);
        struct stat have {};
        if (fd >= 0 && fstat(fd, &have) == 0 && have.st_dev == want.st_dev &&
            have.st_ino == want.st_ino)
            return fd;
        const ssize_t n = readlink(at, text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text)
            return -1;
        text[n] = '\0';
        // A relative link leads on from its own directory.
        const char* slash = std::strrchr(at, '/');
        const std::size_t keep =
            text[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - at) + 1;
        if (keep + static_cast<std::size_t>(n) >= sizeof at)
            return -1;
        std::memcpy(at + keep, text, static_cast<std::size_t>(n) + 1);
    }
    return -1;
}

} // namespace

// A socket cannot be opened by any name (ENXIO), not even that of the
// descriptor it is open on; a copy of the descriptor serves instead. It has
// no place to empty or to append at, so either mode only writes.
std::FILE* open_output_file(const char* name, const char* mode) {
    std::FILE* f = std::fopen(name, mode);
    if (f != nullptr || errno != ENXIO)
        return f;
    const int fd = descriptor_of(name);
    const int copy = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    f = fdopen(copy, "w");
    if (f == nullptr)
        close(copy);
    return f;
}

} // namespace tellit_platform
