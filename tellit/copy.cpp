#include "copy.h"

#include <cerrno>

namespace tellit_copy {

using tellit_platform::facts_of;
using tellit_platform::file_facts;

route route_of(std::FILE* src, std::FILE* out) {
    const file_facts in = facts_of(src);
    const file_facts to = facts_of(out);
    if (!in.known || !to.known)
        return route::streams;
    if (in.volume == to.volume && in.index == to.index)
        return route::own_output;
    // An appending output takes no kernel copy; deciding that here keeps
    // the output unflushed, as the streams leave it.
    return has_kernel_copy && in.regular && !to.appending ? route::kernel : route::streams;
}

namespace {

// Errors that say the call does not serve this pair of files (a sandbox
// answers EPERM); nothing has moved, and another way may.
bool not_this_call(int e) {
    return e == EINVAL || e == ENOSYS || e == EBADF || e == EOPNOTSUPP || e == EXDEV ||
           e == EPERM || e == ETXTBSY;
}

// not_taken when the first call refuses the pair or moves nothing: some
// kernels report a file of /proc or /sys as empty to the copy calls, and the
// streams then read it.
copied move_all(copy_call call, void* context) {
    bool moved = false;
    for (;;) {
        const long long n = call(context, std::size_t{1} << 30);
        if (n > 0) {
            moved = true;
            continue;
        }
        if (n == 0)
            return moved ? copied::all : copied::not_taken;
        if (errno == EINTR)
            continue;
        return !moved && not_this_call(errno) ? copied::not_taken : copied::failed;
    }
}

} // namespace

copied copy_through(const kernel_calls& calls, bool regular_output) {
    copied result = copied::not_taken;
    if (regular_output)
        result = move_all(calls.between_files, calls.context);
    if (result == copied::not_taken)
        result = move_all(calls.to_any, calls.context);
    return result;
}

} // namespace tellit_copy
