#include "output.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define HOSTGAUGE_REPLACES 1
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#define HOSTGAUGE_REPLACES 1
#endif

namespace {

namespace fs = std::filesystem;

enum class fresh_result { opened, in_place, no_space };

#ifdef HOSTGAUGE_REPLACES

#ifdef _WIN32
// A drive letter's colon ends a directory part too ("C:arch.h").
constexpr const char* separators = "/\\:";
#else
constexpr const char* separators = "/";
#endif

// The directory part of path through its last separator; empty for a bare
// name.
std::string dir_of(const std::string& path) {
    const std::size_t end = path.find_last_of(separators);
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string base_of(const std::string& path) { return path.substr(dir_of(path).size()); }

#endif

#if defined(__unix__) || defined(__APPLE__)

// Links followed before the plain open is left to report the loop.
constexpr int max_links = 40;

// Looks at a chain of links before it is taken as not ending where the
// kernel's own walk ends: a parallel run's move between the two can make one
// look disagree.
constexpr int max_looks = 8;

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
// kernel's walk agrees; false when it does not, and path is then written in
// place.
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

bool writable(const std::string& target) { return access(target.c_str(), W_OK) == 0; }

long process_id() { return static_cast<long>(getpid()); }

// A new file with the mode an ordinary create gives under the umask; -1 with
// errno when it cannot be created, EEXIST when the name is taken.
int open_new(const std::string& name) {
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
}

std::FILE* stream_on(int fd) { return fdopen(fd, "w"); }

void close_new(int fd) { close(fd); }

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

#elif defined(_WIN32)

// path itself, unless it is a device (NUL, CON, COM1) or a symbolic link,
// which the plain open follows and a move would replace: those are written in
// place. st receives the status of an existing file, with the count of its
// hard links, which the C library does not count here. The look shares the
// file fully, so that a parallel run's move goes on meanwhile.
bool find_target(const char* path, std::string& target, struct stat& st, bool& exists) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
    target = path;
    exists = file != INVALID_HANDLE_VALUE;
    if (!exists)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    CloseHandle(file);
    if (!plain || stat(path, &st) != 0)
        return false;
    st.st_nlink = info.nNumberOfLinks < 2 ? 1 : 2;
    return true;
}

bool writable(const std::string& target) { return _access(target.c_str(), 2) == 0; }

long process_id() { return static_cast<long>(_getpid()); }

// A new file for a text stream, writable, as an ordinary create makes it; -1
// with errno when it cannot be created, EEXIST when the name is taken.
int open_new(const std::string& name) {
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
}

std::FILE* stream_on(int fd) { return _fdopen(fd, "w"); }

void close_new(int fd) { _close(fd); }

// The old header is writable (see replaceable), as the new file is: no mode
// bit differs.
bool take_over(int, const struct stat&) { return true; }

// The C library opens a narrow name in the code page of the system's file
// calls; the standard library's own conversion of one can read it otherwise.
fs::path native_path(const std::string& name) {
    const UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int size = static_cast<int>(name.size());
    const int n = MultiByteToWideChar(page, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(page, 0, name.data(), size, wide.data(), n);
    return fs::path(wide);
}

#endif

#ifndef _WIN32
fs::path native_path(const std::string& name) { return fs::path(name); }
#endif

#ifdef HOSTGAUGE_REPLACES

// How many names a new file tries when others already exist.
constexpr int max_names = 100;

// A file that a new one may replace: regular, writable to this run (the
// plain open would refuse it otherwise), and with no other hard link, which
// would keep the old header. A file that a parallel run is replacing right
// now can show no link at all.
bool replaceable(const std::string& target, const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink < 2 && writable(target);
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

// Creates a new, uniquely named file beside target (see open_new). -1 with
// errno on failure.
int create_fresh(const std::string& target, std::string& name) {
    const std::string stem =
        dir_of(target) + "." + base_of(target) + "." + std::to_string(process_id()) + "-";
    for (int n = 0; n < max_names; ++n) {
        name = stem + std::to_string(n);
        const int fd = open_new(name);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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
    if ((!exists || take_over(fd, st)) && (out.stream = stream_on(fd)) != nullptr) {
        out.target = target;
        return fresh_result::opened;
    }
    close_new(fd);
    std::remove(out.fresh.c_str());
    out.fresh.clear();
    return fresh_result::in_place;
}

#else

// Here no move is known to replace a file: the header is written in place.
fresh_result open_fresh(const char*, header_output&) { return fresh_result::in_place; }

#endif

// Moves the new file over the target in one step, replacing it.
bool move_over(const std::string& fresh, const std::string& target) {
    std::error_code error;
    fs::rename(native_path(fresh), native_path(target), error);
    return !error;
}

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
    if (written && closed && move_over(out.fresh, out.target))
        return true;
    std::remove(out.fresh.c_str());
    return false;
}
