// Extended attributes through the kernel's own calls: the access list is the
// attribute system.posix_acl_access, copied like any other. The lists and
// values fit the kernel's own bounds, in fixed storage.
#include "output_attrs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The kernel's largest list of names and largest value.
constexpr std::size_t attr_room = 65536;

// A list of names, each ended by a NUL, or one value.
struct attr_bytes {
    char data[attr_room];
    std::size_t size;
};

attr_bytes old_names, new_names, value, now;

bool listed(const attr_bytes& names, const char* name) {
    for (std::size_t at = 0; at < names.size; at += std::strlen(names.data + at) + 1)
        if (std::strcmp(names.data + at, name) == 0)
            return true;
    return false;
}

// The old file through a descriptor of its own where it may be opened, so
// that its directory may be renamed meanwhile, else by its path through the
// directory's descriptor.
struct old_file {
    int fd;
    char path[64 + 256];

    old_file(int dir, const char* name)
        : fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir, name);
    }
    ~old_file() {
        if (fd >= 0)
            close(fd);
    }
    old_file(const old_file&) = delete;
    old_file& operator=(const old_file&) = delete;

    ssize_t list(char* to, std::size_t size) const {
        return fd >= 0 ? flistxattr(fd, to, size) : llistxattr(path, to, size);
    }
    ssize_t get(const char* name, void* to, std::size_t size) const {
        return fd >= 0 ? fgetxattr(fd, name, to, size) : lgetxattr(path, name, to, size);
    }
};

// n as the size of to; false when a call failed. A file system without
// attributes lists none.
bool got(ssize_t n, attr_bytes& to, bool list) {
    if (n < 0) {
        to.size = 0;
        return list && errno == ENOTSUP;
    }
    to.size = static_cast<std::size_t>(n);
    return true;
}

} // namespace

bool copy_attrs(int dir, const char* name, int fd) noexcept {
    const old_file old(dir, name);
    if (!got(old.list(old_names.data, attr_room), old_names, true) ||
        !got(flistxattr(fd, new_names.data, attr_room), new_names, true))
        return false;
    // What the new file has by its creation (a directory's default access
    // list, a security label) and the old one had not.
    for (std::size_t at = 0; at < new_names.size; at += std::strlen(new_names.data + at) + 1) {
        const char* attr = new_names.data + at;
        if (!listed(old_names, attr) && fremovexattr(fd, attr) != 0)
            return false;
    }
    // Values the new file has already (a label given by the same rule) are
    // not set again: that could take a privilege the run lacks.
    for (std::size_t at = 0; at < old_names.size; at += std::strlen(old_names.data + at) + 1) {
        const char* attr = old_names.data + at;
        if (!got(old.get(attr, value.data, attr_room), value, false))
            return false;
        if (listed(new_names, attr) && got(fgetxattr(fd, attr, now.data, attr_room), now, false) &&
            now.size == value.size && std::memcmp(now.data, value.data, value.size) == 0)
            continue;
        if (fsetxattr(fd, attr, value.data, value.size, 0) != 0)
            return false;
    }
    return true;
}
