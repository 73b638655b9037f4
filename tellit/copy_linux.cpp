// The kernel copy of Linux: copy_file_range between regular files, sendfile
// into anything else.
#include "copy.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellit_copy {

const bool has_kernel_copy = true;

namespace {

struct descriptors {
    int from;
    int to;
};

long long range(void* context, std::size_t most) {
    const auto* d = static_cast<const descriptors*>(context);
    return copy_file_range(d->from, nullptr, d->to, nullptr, most, 0);
}

long long send(void* context, std::size_t most) {
    const auto* d = static_cast<const descriptors*>(context);
    return sendfile(d->to, d->from, nullptr, most);
}

} // namespace

// ftell on out still tells the file's position after either call (a unit
// test holds it).
copied copy_below(std::FILE* src, std::FILE* out) {
    descriptors d{fileno(src), fileno(out)};
    struct stat st {};
    if (d.from < 0 || d.to < 0 || fstat(d.to, &st) != 0)
        return copied::not_taken;
    return copy_through({range, send, &d}, S_ISREG(st.st_mode));
}

} // namespace tellit_copy
