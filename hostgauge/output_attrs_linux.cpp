// Extended attributes through the kernel's own calls: the access list is the
// attribute system.posix_acl_access, copied like any other.
#include "output_attrs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The names of the attributes, each ended by a NUL; false when they cannot
// be listed. A file system without attributes has none.
template <class List> bool names_of(List list, std::vector<char>& names) {
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t n = list(names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The value of an attribute; false when it cannot be read.
template <class Get> bool value_of(Get get, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = get(name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t n = get(name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool listed(const std::vector<char>& names, const char* name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0)
            return true;
    return false;
}

// The old file through a descriptor of its own where it may be opened, so
// that its directory may be renamed meanwhile, else by its path.
struct old_file {
    int fd;
    const char* path;

    old_file(int dir, const char* name, const char* at)
        : fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)),
          path(at) {}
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

} // namespace

bool copy_attrs(int dir, const char* name, const char* path, int fd) {
    const old_file old(dir, name, path);
    const auto old_list = [&](char* to, std::size_t size) { return old.list(to, size); };
    const auto new_list = [&](char* to, std::size_t size) { return flistxattr(fd, to, size); };
    const auto old_get = [&](const char* attr, void* to, std::size_t size) {
        return old.get(attr, to, size);
    };
    const auto new_get = [&](const char* attr, void* to, std::size_t size) {
        return fgetxattr(fd, attr, to, size);
    };
    std::vector<char> old_names, new_names, value, now;
    if (!names_of(old_list, old_names) || !names_of(new_list, new_names))
        return false;
    // What the new file has by its creation (a directory's default access
    // list, a security label) and the old one had not.
    for (std::size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
        const char* attr = new_names.data() + at;
        if (!listed(old_names, attr) && fremovexattr(fd, attr) != 0)
            return false;
    }
    // Values the new file has already (a label given by the same rule) are
    // not set again: that could take a privilege the run lacks.
    for (std::size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
        const char* attr = old_names.data() + at;
        if (!value_of(old_get, attr, value))
            return false;
        if (listed(new_names, attr) && value_of(new_get, attr, now) && now == value)
            continue;
        if (fsetxattr(fd, attr, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}
