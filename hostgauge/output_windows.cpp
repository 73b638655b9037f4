// The header output's calls on Windows: the new file is made beside the
// target by its path and moved over it by the system's own move, which takes
// a narrow name in the code page of the C library's opens.
#define WIN32_LEAN_AND_MEAN
#define _CRT_RAND_S
#include "output_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// Where the name begins in path: after its last separator, or a drive
// letter's colon ("C:arch.h").
std::size_t name_at(const char* path) {
    std::size_t at = 0;
    for (std::size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':')
            at = i + 1;
    return at;
}

// The file open on file is the entry name in the directory that dir names,
// by the system's final paths of both. A symbolic link ends elsewhere; wine
// shows a Unix one as the file it leads to, with no reparse point, and this
// is how it is told there.
bool at_its_name(HANDLE file, const char* dir, const char* name) {
    const HANDLE at = CreateFileA(dir, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (at == INVALID_HANDLE_VALUE)
        return false;
    char where[place_room], ends[place_room];
    const DWORD n = GetFinalPathNameByHandleA(at, where, sizeof where, FILE_NAME_NORMALIZED);
    CloseHandle(at);
    const DWORD m = GetFinalPathNameByHandleA(file, ends, sizeof ends, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof where || m <= n || m >= sizeof ends ||
        _strnicmp(ends, where, n) != 0)
        return false;
    const char* rest = ends + n;
    if (where[n - 1] != '\\' && *rest++ != '\\')
        return false;
    return _stricmp(rest, name) == 0;
}

} // namespace

// path itself, unless it is a device (NUL, CON, COM1) or a symbolic link,
// which the plain open follows and a move would replace, or too long for the
// place: those are written in place. The count of hard links comes from the
// handle, since the C library does not count them here. The look shares the
// file fully, so that a parallel run's move goes on meanwhile.
void look_at_target(const char* path, header_place& place, target_look& look) noexcept {
    const std::size_t size = std::strlen(path);
    if (size + fresh_room >= place_room)
        return;
    std::memcpy(place.target, path, size + 1);
    place.name_at = name_at(path);
    const char* name = path + place.name_at;
    look.named = name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    const HANDLE file = CreateFileA(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        look.followed = GetLastError() == ERROR_FILE_NOT_FOUND;
        return;
    }
    char dir[place_room];
    std::memcpy(dir, path, place.name_at);
    std::memcpy(dir + place.name_at, ".", 2);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                       at_its_name(file, dir, name);
    CloseHandle(file);
    struct stat st {};
    if (!plain || stat(path, &st) != 0)
        return;
    look.followed = true;
    look.exists = true;
    look.regular = S_ISREG(st.st_mode);
    look.linked = info.nNumberOfLinks > 1;
    look.writable = _access(path, 2) == 0;
}

unsigned long long fresh_random() noexcept {
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0)
        return static_cast<unsigned long long>(GetTickCount64()) ^
               (static_cast<unsigned long long>(_getpid()) << 32);
    return (static_cast<unsigned long long>(high) << 32) | low;
}

// The old header is writable (see replaced in output.cpp), as the new file
// is: no mode bit differs.
fresh_result open_fresh(header_place& place, const target_look&, const char* name,
                        std::FILE*& stream) noexcept {
    std::memcpy(place.fresh, place.target, place.name_at);
    std::memcpy(place.fresh + place.name_at, name, std::strlen(name) + 1);
    const int text = place.binary ? _O_BINARY : _O_TEXT;
    const int fd = _open(place.fresh, _O_WRONLY | _O_CREAT | _O_EXCL | text, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int error = errno;
        place.fresh[0] = '\0';
        return error == EEXIST   ? fresh_result::taken
               : error == ENOSPC ? fresh_result::no_room
                                 : fresh_result::refused;
    }
    stream = _fdopen(fd, place.binary ? "wb" : "w");
    if (stream)
        return fresh_result::opened;
    const int error = errno;
    _close(fd);
    remove_fresh(place);
    return error == ENOMEM ? fresh_result::no_memory : fresh_result::refused;
}

// The new file has its name from the start.
fresh_result name_fresh(header_place&, const char*) noexcept { return fresh_result::opened; }

// No mode bit is taken over.
bool keep_mode(const header_place&, std::FILE*) noexcept { return true; }

move_result move_fresh(header_place& place) noexcept {
    if (MoveFileExA(place.fresh, place.target, MOVEFILE_REPLACE_EXISTING)) {
        place.fresh[0] = '\0';
        return move_result::moved;
    }
    return GetLastError() == ERROR_NOT_SAME_DEVICE ? move_result::refused : move_result::failed;
}

std::FILE* read_fresh(const header_place& place) noexcept { return std::fopen(place.fresh, "rb"); }

std::FILE* open_descriptor(const header_place&) noexcept { return nullptr; }

void remove_fresh(header_place& place) noexcept {
    if (place.fresh[0])
        std::remove(place.fresh);
    place.fresh[0] = '\0';
}

void release_place(header_place&) noexcept {}
