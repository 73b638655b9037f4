// The header output's calls on POSIX hosts: the new file is made, moved and
// removed relative to a descriptor of the target's directory, so the
// directory may be renamed meanwhile.
#include "output_attrs.h"
#include "output_platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor that serves the *at calls alone, so that a directory this run
// may search but not read still takes a new file.
#ifdef O_PATH
constexpr int dir_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Links followed before the plain open is left to report the loop.
constexpr int max_links = 40;

// Looks at a chain of links before it is taken as not ending where the
// kernel's own walk ends: a parallel run's move between the two can make one
// look disagree.
constexpr int max_looks = 8;

// The directory part of path through its last separator; empty for a bare
// name.
std::string dir_of(const std::string& path) {
    const std::size_t end = path.rfind('/');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string base_of(const std::string& path) { return path.substr(dir_of(path).size()); }

// The file systems whose entries stand for open file descriptors: those of
// /proc/self/fd and /dev/fd, where the host has them.
struct descriptor_dirs {
    dev_t dev[2]{};
    bool known[2]{};

    descriptor_dirs() {
        const char* dirs[2] = {"/proc/self/fd", "/dev/fd"};
        for (int i = 0; i < 2; ++i) {
            struct stat st {};
            known[i] = stat(dirs[i], &st) == 0;
            dev[i] = st.st_dev;
        }
    }

    // The entry path lies in one of them.
    bool hold(const std::string& path) const {
        const std::string dir = dir_of(path);
        struct stat st {};
        if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
            return false;
        return (known[0] && st.st_dev == dev[0]) || (known[1] && st.st_dev == dev[1]);
    }
};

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
// exist; st receives its status when exists comes back true, descriptor
// whether a name on the way stands for an open descriptor. False when the
// chain cannot be followed: the plain open then reports why.
bool resolve(std::string& path, const descriptor_dirs& fds, struct stat& st, bool& exists,
             bool& descriptor) {
    for (int links = 0; links <= max_links; ++links) {
        if (lstat(path.c_str(), &st) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (fds.hold(path)) {
            descriptor = true;
            return true;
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
// kernel's walk agrees; false when it does not, and path is then written in
// place.
bool find_target(const char* path, std::string& target, bool& descriptor) {
    const descriptor_dirs fds;
    for (int look = 0; look < max_looks; ++look) {
        target = path;
        struct stat st {};
        bool exists = false;
        if (!resolve(target, fds, st, exists, descriptor))
            return false;
        if (descriptor || target == path || kernel_agrees(path, st, exists))
            return true;
    }
    return false;
}

// Out of blocks, inodes or quota.
bool no_room(int error) {
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

// Gives the new file the owner, group, extended attributes and mode bits of
// the old one, in that order: a change of owner can clear mode bits, and an
// access list sets the group bits. False when this run may not, or cannot
// tell that it has given all of them.
bool take_over(int fd, const header_place& place, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return copy_attrs(place.dir, place.name.c_str(), place.target.c_str(), fd) &&
           fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

void look_at_target(const char* path, header_place& place, target_look& look) {
    std::string target;
    if (!find_target(path, target, look.descriptor))
        return;
    look.followed = true;
    if (look.descriptor)
        return;
    place.dir_path = dir_of(target);
    place.name = base_of(target);
    place.target = target;
    look.named = !place.name.empty() && place.name != "." && place.name != "..";
    look.followed = false;
    place.dir = open(place.dir_path.empty() ? "." : place.dir_path.c_str(), dir_flags);
    struct stat dir {};
    if (place.dir < 0 || fstat(place.dir, &dir) != 0)
        return;
    struct stat st {};
    if (fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        look.followed = errno == ENOENT;
        return;
    }
    // A link here is one made since the chain was followed: in place.
    look.followed = !S_ISLNK(st.st_mode);
    look.exists = true;
    look.regular = S_ISREG(st.st_mode);
    // A file that a parallel run is replacing right now can show no link at all.
    look.linked = st.st_nlink > 1;
    look.writable = faccessat(place.dir, place.name.c_str(), W_OK, 0) == 0;
    // The kernel's rule for an open that may create: in a sticky directory, a
    // file owned by neither the caller nor the directory's owner.
    look.guarded =
        (dir.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid() && st.st_uid != dir.st_uid;
}

long process_id() noexcept { return static_cast<long>(getpid()); }

fresh_result open_fresh(header_place& place, const target_look& look, const char* name,
                        std::FILE*& stream) {
    struct stat old {};
    if (look.exists && fstatat(place.dir, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return fresh_result::refused;
    place.fresh = name;
    const int fd =
        openat(place.dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        place.fresh.clear();
        return error == EEXIST  ? fresh_result::taken
               : no_room(error) ? fresh_result::no_room
                                : fresh_result::refused;
    }
    fresh_result taken = fresh_result::opened;
    try {
        if (look.exists && !take_over(fd, place, old))
            taken = fresh_result::refused;
    } catch (const std::bad_alloc&) {
        taken = fresh_result::no_memory;
    }
    if (taken != fresh_result::opened) {
        close(fd);
        remove_fresh(place);
        return taken;
    }
    stream = fdopen(fd, "w");
    if (stream)
        return fresh_result::opened;
    const int error = errno;
    close(fd);
    remove_fresh(place);
    return error == ENOMEM ? fresh_result::no_memory : fresh_result::refused;
}

move_result move_fresh(header_place& place) {
    if (renameat(place.dir, place.fresh.c_str(), place.dir, place.name.c_str()) == 0) {
        place.fresh.clear();
        return move_result::moved;
    }
    return errno == EBUSY || errno == EXDEV ? move_result::refused : move_result::failed;
}

std::FILE* read_fresh(const header_place& place) noexcept {
    const int fd = openat(place.dir, place.fresh.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream)
        close(fd);
    return stream;
}

void remove_fresh(header_place& place) noexcept {
    if (!place.fresh.empty())
        unlinkat(place.dir, place.fresh.c_str(), 0);
    place.fresh.clear();
}

void release_place(header_place& place) noexcept {
    if (place.dir >= 0)
        close(place.dir);
    place.dir = -1;
}
