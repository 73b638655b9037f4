#include "output.h"

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define HOSTGAUGE_REPLACES 1
#endif

namespace {

enum class fresh_result { opened, in_place, no_space };

#ifdef HOSTGAUGE_REPLACES

// Links followed before the plain open is left to report the loop.
constexpr int max_links = 40;

// Looks at a chain of links before it is taken as not ending where the
// kernel's own walk ends: a parallel run's move between the two can make one
// look disagree.
constexpr int max_looks = 8;

// How many names a new file tries when others already exist.
constexpr int max_names = 100;

// The directory part of path through its last slash; empty for a bare name.
std::string dir_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) { return path.substr(dir_of(path).size()); }

// The text of the symbolic link at path; empty when it cannot be read.
std::string read_link(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return std::string();
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Follows symbolic links from path to the name they end at, which need not
// exist; st receives its status when exists comes back true. False when the
// chain cannot be followed: the plain open then reports why.
bool resolve(std::string& path, struct stat& st, bool& exists) {
    for (int links = 0; links <= max_links; ++links) {
        if (lstat(path.c_str(), &st) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        const std::string text = read_link(path);
        if (text.empty())
            return false;
        path = text[0] == '/' ? text : dir_of(path) + text;
    }
    return false;
}

// The file the kernel reaches through path is the one the chain ended at, or
// neither exists. Links such as those in /proc/self/fd stand for open files,
// not names: a pipe, a deleted file; their text leads elsewhere.
bool kernel_agrees(const char* path, const struct stat& st, bool exists) {
    struct stat via {};
    if (stat(path, &via) != 0)
        return !exists && errno == ENOENT;
    return exists && via.st_dev == st.st_dev && via.st_ino == st.st_ino;
}

// Follows the links from path to target (see resolve), as far as the
// kernel's walk agrees; false when it does not.
bool find_target(const char* path, std::string& target, struct stat& st, bool& exists) {
    for (int look = 0; look < max_looks; ++look) {
        target = path;
        if (!resolve(target, st, exists))
            return false;
        if (target == path || kernel_agrees(path, st, exists))
            return true;
    }
    return false;
}

// A file that a new one may replace: regular, writable to this run (the
// plain open would refuse it otherwise), and with no other hard link, which
// would keep the old header. A file that a parallel run is replacing right
// now can show no link at all.
bool replaceable(const std::string& target, const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink < 2 && access(target.c_str(), W_OK) == 0;
}

// A name a file can be created under: not a directory's own entries.
bool creatable(const std::string& target) {
    const std::string base = base_of(target);
    return !base.empty() && base != "." && base != "..";
}

// Out of blocks, inodes or quota.
bool no_room(int error) {
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

// Creates a new, uniquely named file beside target with the mode an
// ordinary create gives under the umask. -1 with errno on failure.
int create_fresh(const std::string& target, std::string& name) {
    const std::string stem = dir_of(target) + "." + base_of(target) + "." +
                             std::to_string(static_cast<long>(getpid())) + "-";
    for (int n = 0; n < max_names; ++n) {
        name = stem + std::to_string(n);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the new file the owner, group and mode bits of the old one. False
// when this run may not, and the header is then written in place.
bool take_over(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
}

// Opens a new file to replace the real target of path; no_space when an
// existing header has no room beside it.
fresh_result open_fresh(const char* path, header_output& out) {
    std::string target;
    struct stat st {};
    bool exists = false;
    if (!find_target(path, target, st, exists) ||
        !(exists ? replaceable(target, st) : creatable(target)))
        return fresh_result::in_place;
    const int fd = create_fresh(target, out.fresh);
    if (fd < 0) {
        const bool full = no_room(errno);
        out.fresh.clear();
        return exists && full ? fresh_result::no_space : fresh_result::in_place;
    }
    if ((!exists || take_over(fd, st)) && (out.stream = fdopen(fd, "w")) != nullptr) {
        out.target = target;
        return fresh_result::opened;
    }
    close(fd);
    std::remove(out.fresh.c_str());
    out.fresh.clear();
    return fresh_result::in_place;
}

#else

// Here a move cannot replace a file that another program holds open, as a
// compiler reading the header does: the header is always written in place.
fresh_result open_fresh(const char*, header_output&) { return fresh_result::in_place; }

#endif

} // namespace

open_result open_header(const char* path, header_output& out) {
    switch (open_fresh(path, out)) {
    case fresh_result::opened: return open_result::opened;
    case fresh_result::no_space: return open_result::no_space;
    case fresh_result::in_place: break;
    }
    out.stream = std::fopen(path, "w");
    return out.stream ? open_result::opened : open_result::cannot_open;
}

bool finish_header(header_output& out, bool written) {
    const bool closed = std::fclose(out.stream) == 0;
    out.stream = nullptr;
    if (out.fresh.empty())
        return written && closed;
    if (written && closed && std::rename(out.fresh.c_str(), out.target.c_str()) == 0)
        return true;
    std::remove(out.fresh.c_str());
    return false;
}
