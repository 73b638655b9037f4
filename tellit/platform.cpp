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
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EBADF || e == EOPNOTSUPP; }

// Moves everything with a kernel copy call; not_taken when its first call
// refuses the pair of files.
template <typename Call> copied move_all(Call call) {
    bool moved = false;
    for (;;) {
        const ssize_t n = call();
        if (n > 0) {
            moved = true;
            continue;
        }
        if (n == 0)
            return copied::all;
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
    // One call serves every kind of output: pipes, devices, regular files.
    // ftell on out still tells the file's position after it (a unit test holds it).
    return move_all([&] { return sendfile(to, from, nullptr, std::size_t{1} << 30); });
}
#else
copied copy_below(std::FILE*, std::FILE*) { return copied::not_taken; }
#endif

} // namespace tellit_platform
