#include "buffers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tellit_platform {
namespace {

constexpr std::size_t large = largest_buffer;
constexpr std::size_t pipe_size = std::size_t{64} << 10;

bool mode_of(std::FILE* f, mode_t& mode) {
    struct stat st {};
    const int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

} // namespace

std::size_t output_buffer_size(std::FILE* f) {
    mode_t mode = 0;
    if (!mode_of(f, mode))
        return 0;
    if (S_ISREG(mode) || S_ISBLK(mode))
        return large;
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return pipe_size;
    // A terminal keeps its line buffer; /dev/null and the like take whole
    // buffers as well as anything.
    if (S_ISCHR(mode) && isatty(fileno(f)) == 0)
        return large;
    return 0;
}

std::size_t input_buffer_size(std::FILE* f) {
    mode_t mode = 0;
    return mode_of(f, mode) && S_ISFIFO(mode) ? pipe_size : 0;
}

} // namespace tellit_platform
