#include "platform.h"

#if defined(__linux__)
#include <cerrno>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tellit_platform {

#if defined(__linux__)
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refusals that mean the pair of files is not for this call; nothing moved.
bool unsupported(int e) {
    return e == EINVAL || e == ENOSYS || e == EBADF || e == EOPNOTSUPP || e == EXDEV;
}

// Moves everything with a kernel copy call; not_taken when its first call
// refuses the pair of files or moves nothing: some kernels report a file of
// /proc or /sys as empty to the copy call, and the streams then read it.
template <typename Call> copied move_all(Call call) {
    bool moved = false;
    for (;;) {
        const ssize_t n = call();
        if (n > 0) {
            moved = true;
            continue;
        }
        if (n == 0)
            return moved ? copied::all : copied::not_taken;
        if (errno == EINTR)
            continue;
        return !moved && unsupported(errno) ? copied::not_taken : copied::failed;
    }
}

} // namespace

copied copy_below(std::FILE* src, std::FILE* out) {
    const int from = fileno(src);
    const int to = fileno(out);
    struct stat in_st {};
    struct stat out_st {};
    if (from < 0 || to < 0 || fstat(from, &in_st) != 0 || fstat(to, &out_st) != 0)
        return copied::not_taken;
    // A file copied into itself must grow as it does through the streams.
    if (!S_ISREG(in_st.st_mode) || same_file(in_st, out_st))
        return copied::not_taken;
    if (std::fflush(out) != 0)
        return copied::failed;
    // Between regular files the kernel may share or clone the blocks; sendfile
    // serves every other output, pipes and devices.
    // ftell on out still tells the file's position after either (a unit test
    // holds it).
    constexpr std::size_t most = std::size_t{1} << 30;
    copied result = copied::not_taken;
    if (S_ISREG(out_st.st_mode))
        result = move_all([&] { return copy_file_range(from, nullptr, to, nullptr, most, 0); });
    if (result == copied::not_taken)
        result = move_all([&] { return sendfile(to, from, nullptr, most); });
    return result;
}
#else
copied copy_below(std::FILE*, std::FILE*) { return copied::not_taken; }
#endif

} // namespace tellit_platform
