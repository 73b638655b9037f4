// The header output's calls on POSIX hosts: the target is followed, and the
// new file made, named, moved and removed, relative to descriptors of the
// directories on the way, so a link is read in its own directory and the
// target's directory may be renamed meanwhile. Where the kernel makes files
// without a name, the new file gets one only just before the move.
#include "output_attrs.h"
#include "output_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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

// A name in a directory: at most NAME_MAX bytes.
constexpr std::size_t name_room = 256;

// Opens the directory of path (through its last separator) relative to at,
// and copies the last part into name; -1 when either cannot be done.
int open_dir_of(int at, const char* path, char (&name)[name_room]) {
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    if (std::strlen(last) >= name_room)
        return -1;
    std::memcpy(name, last, std::strlen(last) + 1);
    if (!slash)
        return openat(at, ".", dir_flags);
    char dir[place_room];
    const std::size_t size = static_cast<std::size_t>(last - path);
    if (size >= sizeof dir)
        return -1;
    std::memcpy(dir, path, size);
    dir[size] = '\0';
    return openat(at, dir, dir_flags);
}

// The directories whose entries stand for open file descriptors: those of
// /proc/self/fd and /dev/fd, where the host has them. This run's own are
// those directories themselves; another process's lie on the same file
// system.
struct descriptor_dirs {
    struct stat dir[2]{};
    bool known[2]{};

    descriptor_dirs() {
        const char* dirs[2] = {"/proc/self/fd", "/dev/fd"};
        for (int i = 0; i < 2; ++i)
            known[i] = stat(dirs[i], &dir[i]) == 0;
    }

    // The directory open on at is one of them; number receives the
    // descriptor name stands for when the directory is this run's own.
    bool hold(int at, const char* name, int& number) const {
        struct stat st {};
        if (fstat(at, &st) != 0)
            return false;
        bool held = false;
        for (int i = 0; i < 2; ++i) {
            if (!known[i] || st.st_dev != dir[i].st_dev)
                continue;
            held = true;
            if (st.st_ino == dir[i].st_ino)
                number = number_of(name);
        }
        return held;
    }

    static int number_of(const char* name) {
        int n = 0;
        for (const char* c = name; *c; ++c) {
            if (*c < '0' || *c > '9' || n > 100000000)
                return -1;
            n = n * 10 + (*c - '0');
        }
        return *name ? n : -1;
    }
};

// Follows symbolic links from path, each relative to the directory it is
// in, to the name they end at, which need not exist: dir and name receive
// it, st its status when exists comes back true, descriptor whether a name on
// the way stands for an open descriptor (number: this run's own). False when
// the chain cannot be followed: the plain open then reports why.
bool resolve(const char* path, const descriptor_dirs& fds, int& dir, char (&name)[name_room],
             struct stat& st, bool& exists, bool& descriptor, int& number) {
    dir = open_dir_of(AT_FDCWD, path, name);
    for (int links = 0; dir >= 0 && links <= max_links; ++links) {
        if (fds.hold(dir, name, number)) {
            descriptor = true;
            return true;
        }
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        char text[place_room];
        const ssize_t n = readlinkat(dir, name, text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text)
            return false;
        text[n] = '\0';
        const int next = open_dir_of(text[0] == '/' ? AT_FDCWD : dir, text, name);
        close(dir);
        dir = next;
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

// Follows the links from path to the target's directory and name (see
// resolve), as far as the kernel's walk agrees; false when it does not, and
// path is then written in place.
bool find_target(const char* path, header_place& place, char (&name)[name_room],
                 bool& descriptor) {
    const descriptor_dirs fds;
    for (int look = 0; look < max_looks; ++look) {
        struct stat st {};
        bool exists = false;
        int dir = -1;
        place.descriptor = -1;
        const bool followed =
            resolve(path, fds, dir, name, st, exists, descriptor, place.descriptor);
        if (followed && (descriptor || kernel_agrees(path, st, exists))) {
            place.dir = dir;
            return true;
        }
        if (dir >= 0)
            close(dir);
        if (!followed)
            return false;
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
    return copy_attrs(place.dir, place.target, fd) && fchmod(fd, old.st_mode & 07777) == 0;
}

// --- The new file's name removed on every signal whose default action ends
// the process, while it has one. The handler is in place from the making of
// the new file to the end of the output; it reads only what it is armed
// with, removes the name and lets the signal end the run as it would have.
// A signal the run was started to ignore stays ignored. The name is made,
// moved and removed with those signals blocked, so that the handler never
// meets it half set, and between the name's making and its move lie only the
// calls that let the signals through and block them again.

// The signals whose default ends the process, beside the real-time ones; a
// fault (SIGSEGV, SIGBUS) is caught too: the handler makes no call the fault
// could have broken, and the fault's signal, raised again, still ends the run.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#if defined(SIGPOLL) && defined(__linux__)
    SIGPOLL, // SIGIO elsewhere is ignored by default
#endif
#if defined(SIGPWR) && defined(__linux__)
    SIGPWR,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

bool ends_the_run(int sig) {
#ifdef SIGRTMIN
    if (sig >= SIGRTMIN && sig <= SIGRTMAX)
        return true;
#endif
    for (int s : ending_signals)
        if (s == sig)
            return true;
    return false;
}

#ifdef NSIG
constexpr int signal_count = NSIG;
#else
constexpr int signal_count = 65;
#endif

struct fresh_guard {
    volatile std::sig_atomic_t armed = 0;
    int dir = -1;
    char name[fresh_room]{};
    sigset_t caught{};
    struct sigaction old[signal_count] {};
};

fresh_guard guard;

// Process 1 (of a PID namespace, as in a container) drops a signal whose
// action is the default: it ends the run here instead, as a failed one, so
// that no header reaches the target.
extern "C" void remove_and_raise(int sig) {
    if (guard.armed)
        unlinkat(guard.dir, guard.name, 0);
    guard.armed = 0;
    if (getpid() == 1)
        _exit(1);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The guarded signals blocked while it lives.
struct blocked {
    sigset_t was;
    blocked() { sigprocmask(SIG_BLOCK, &guard.caught, &was); }
    ~blocked() { sigprocmask(SIG_SETMASK, &was, nullptr); }
    blocked(const blocked&) = delete;
    blocked& operator=(const blocked&) = delete;
};

// The handler in place for names in dir, none armed yet, for each ending
// signal whose action is the default.
void catch_signals(int dir) {
    if (guard.dir >= 0)
        return;
    sigset_t all, was;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &was);
    guard.dir = dir;
    sigemptyset(&guard.caught);
    for (int sig = 1; sig < signal_count; ++sig) {
        struct sigaction now {};
        if (ends_the_run(sig) && sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            sigaddset(&guard.caught, sig);
    }
    struct sigaction act {};
    act.sa_handler = remove_and_raise;
    act.sa_mask = guard.caught;
    for (int sig = 1; sig < signal_count; ++sig)
        if (sigismember(&guard.caught, sig) == 1 && sigaction(sig, &act, &guard.old[sig]) != 0)
            sigdelset(&guard.caught, sig);
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

// The handler gone, the signals as they were.
void release_signals() {
    if (guard.dir < 0)
        return;
    const blocked hold;
    for (int sig = 1; sig < signal_count; ++sig)
        if (sigismember(&guard.caught, sig) == 1)
            sigaction(sig, &guard.old[sig], nullptr);
    guard.dir = -1;
    guard.armed = 0;
    guard.name[0] = '\0';
    sigemptyset(&guard.caught);
}

// With the signals blocked: the name made in place.dir is place.fresh and
// the handler's; or none is.
void take_name(header_place& place, const char* name) {
    std::memcpy(place.fresh, name, std::strlen(name) + 1);
    std::memcpy(guard.name, name, std::strlen(name) + 1);
    guard.armed = 1;
}

void drop_name(header_place& place) {
    place.fresh[0] = '\0';
    guard.armed = 0;
}

// Makes the file name in place.dir, exclusively, with its name guarded.
int open_named(header_place& place, const char* name) {
    const blocked hold;
    const int fd = openat(place.dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0)
        take_name(place, name);
    return fd;
}

// A file without a name in place.dir, where the kernel makes those and this
// run can name it later through /proc/self/fd; -1 and errno otherwise, with
// EOPNOTSUPP where only a named file will do.
int open_unnamed(const header_place& place) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = openat(place.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
#else
    (void)place;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

} // namespace

void look_at_target(const char* path, header_place& place, target_look& look) noexcept {
    char name[name_room];
    if (!find_target(path, place, name, look.descriptor))
        return;
    look.followed = true;
    if (look.descriptor)
        return;
    std::memcpy(place.target, name, std::strlen(name) + 1);
    look.named = name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    look.followed = false;
    struct stat dir {};
    if (fstat(place.dir, &dir) != 0)
        return;
    struct stat st {};
    if (fstatat(place.dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        look.followed = errno == ENOENT;
        return;
    }
    // A link here is one made since the chain was followed: in place.
    look.followed = !S_ISLNK(st.st_mode);
    look.exists = true;
    look.regular = S_ISREG(st.st_mode);
    // A file that a parallel run is replacing right now can show no link at all.
    look.linked = st.st_nlink > 1;
    look.writable = faccessat(place.dir, name, W_OK, 0) == 0;
    // The kernel's rule for an open that may create: in a sticky directory, a
    // file owned by neither the caller nor the directory's owner.
    look.guarded =
        (dir.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid() && st.st_uid != dir.st_uid;
}

unsigned long long fresh_random() noexcept {
    unsigned long long bits = 0;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool read_all = fd >= 0 && read(fd, &bits, sizeof bits) == sizeof bits;
    if (fd >= 0)
        close(fd);
    if (read_all)
        return bits;
    // Without the kernel's randomness the name is less hard to guess; the
    // exclusive create still keeps it from any other file.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    static unsigned long long count = 0;
    return (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
           static_cast<unsigned long long>(now.tv_sec) ^
           (static_cast<unsigned long long>(getpid()) << 40) ^ ++count;
}

fresh_result open_fresh(header_place& place, const target_look& look, const char* name,
                        std::FILE*& stream) noexcept {
    struct stat old {};
    if (look.exists && fstatat(place.dir, place.target, &old, AT_SYMLINK_NOFOLLOW) != 0)
        return fresh_result::refused;
    catch_signals(place.dir);
    int fd = place.file < 0 ? open_unnamed(place) : -1;
    if (fd >= 0) {
        place.file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (place.file < 0) {
            close(fd);
            return fresh_result::refused;
        }
    } else if (errno == EOPNOTSUPP) {
        fd = open_named(place, name);
    }
    if (fd < 0) {
        const int error = errno;
        return error == EEXIST  ? fresh_result::taken
               : no_room(error) ? fresh_result::no_room
                                : fresh_result::refused;
    }
    if (look.exists && !take_over(fd, place, old)) {
        close(fd);
        remove_fresh(place);
        return fresh_result::refused;
    }
    if (look.exists)
        place.mode = static_cast<int>(old.st_mode & 07777);
    stream = fdopen(fd, "w");
    if (stream)
        return fresh_result::opened;
    const int error = errno;
    close(fd);
    remove_fresh(place);
    return error == ENOMEM ? fresh_result::no_memory : fresh_result::refused;
}

fresh_result name_fresh(header_place& place, const char* name) noexcept {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", place.file);
    const blocked hold;
    if (linkat(AT_FDCWD, self, place.dir, name, AT_SYMLINK_FOLLOW) != 0)
        return errno == EEXIST ? fresh_result::taken : fresh_result::refused;
    take_name(place, name);
    return fresh_result::opened;
}

move_result move_fresh(header_place& place) noexcept {
    const blocked hold;
    if (renameat(place.dir, place.fresh, place.dir, place.target) == 0) {
        drop_name(place);
        return move_result::moved;
    }
    return errno == EBUSY || errno == EXDEV ? move_result::refused : move_result::failed;
}

bool keep_mode(const header_place& place, std::FILE* stream) noexcept {
    if (place.mode < 0 || (place.mode & (S_ISUID | S_ISGID)) == 0)
        return true;
    struct stat st {};
    const int fd = fileno(stream);
    if (std::fflush(stream) != 0 || fstat(fd, &st) != 0)
        return false;
    const auto mode = static_cast<mode_t>(place.mode);
    return (st.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
}

std::FILE* read_fresh(const header_place& place) noexcept {
    const int fd = openat(place.dir, place.fresh, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream)
        close(fd);
    return stream;
}

std::FILE* open_descriptor(const header_place& place) noexcept {
    if (place.descriptor < 0)
        return nullptr;
    const int flags = fcntl(place.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return nullptr;
    const int fd = fcntl(place.descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, (flags & O_APPEND) ? "a" : "w");
    if (!stream)
        close(fd);
    return stream;
}

void remove_fresh(header_place& place) noexcept {
    if (place.fresh[0]) {
        const blocked hold;
        unlinkat(place.dir, place.fresh, 0);
        drop_name(place);
    }
    if (place.file >= 0)
        close(place.file);
    place.file = -1;
}

void release_place(header_place& place) noexcept {
    remove_fresh(place);
    release_signals();
    if (place.dir >= 0)
        close(place.dir);
    place.dir = -1;
}
