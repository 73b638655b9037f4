// Extended attributes through the kernel's own calls: the access list is the
// attribute system.posix_acl_access, copied like any other.
#include "output_attrs.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>
#include <sys/xattr.h>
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

} // namespace

bool copy_attrs(const char* old_path, int fd) {
    const auto old_list = [&](char* to, std::size_t size) { return llistxattr(old_path, to, size); };
    const auto new_list = [&](char* to, std::size_t size) { return flistxattr(fd, to, size); };
    const auto old_get = [&](const char* name, void* to, std::size_t size) {
        return lgetxattr(old_path, name, to, size);
    };
    const auto new_get = [&](const char* name, void* to, std::size_t size) {
        return fgetxattr(fd, name, to, size);
    };
    std::vector<char> old_names, new_names, value, now;
    if (!names_of(old_list, old_names) || !names_of(new_list, new_names))
        return false;
    // What the new file has by its creation (a directory's default access
    // list, a security label) and the old one had not.
    for (std::size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
        const char* name = new_names.data() + at;
        if (!listed(old_names, name) && fremovexattr(fd, name) != 0)
            return false;
    }
    // Values the new file has already (a label given by the same rule) are
    // not set again: that could take a privilege the run lacks.
    for (std::size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
        const char* name = old_names.data() + at;
        if (!value_of(old_get, name, value))
            return false;
        if (listed(new_names, name) && value_of(new_get, name, now) && now == value)
            continue;
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

