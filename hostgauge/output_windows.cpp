// The header output's calls on Windows: the new file is made beside the
// target by its path and moved over it by the system's own move, which takes
// a narrow name in the code page of the C library's opens.
#define WIN32_LEAN_AND_MEAN
#include "output_platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

namespace {

// The directory part of path through its last separator; a drive letter's
// colon ends one too ("C:arch.h"). Empty for a bare name.
std::string dir_of(const std::string& path) {
    const std::size_t end = path.find_last_of("/\\:");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

} // namespace

// path itself, unless it is a device (NUL, CON, COM1) or a symbolic link,
// which the plain open follows and a move would replace: those are written in
// place. The count of hard links comes from the handle, since the C library
// does not count them here. The look shares the file fully, so that a
// parallel run's move goes on meanwhile.
void look_at_target(const char* path, header_place& place, target_look& look) {
    place.dir_path = dir_of(path);
    place.target = path;
    place.name = place.target.substr(place.dir_path.size());
    look.named = !place.name.empty() && place.name != "." && place.name != "..";
    const HANDLE file = CreateFileA(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        look.followed = GetLastError() == ERROR_FILE_NOT_FOUND;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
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

long process_id() noexcept { return static_cast<long>(_getpid()); }

// The old header is writable (see replaced in output.cpp), as the new file
// is: no mode bit differs.
fresh_result open_fresh(header_place& place, const target_look&, const char* name,
                        std::FILE*& stream) {
    place.fresh = place.dir_path + name;
    const int fd =
        _open(place.fresh.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int error = errno;
        place.fresh.clear();
        return error == EEXIST   ? fresh_result::taken
               : error == ENOSPC ? fresh_result::no_room
                                 : fresh_result::refused;
    }
    stream = _fdopen(fd, "w");
    if (stream)
        return fresh_result::opened;
    const int error = errno;
    _close(fd);
    remove_fresh(place);
    return error == ENOMEM ? fresh_result::no_memory : fresh_result::refused;
}

move_result move_fresh(header_place& place) {
    if (MoveFileExA(place.fresh.c_str(), place.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        place.fresh.clear();
        return move_result::moved;
    }
    return GetLastError() == ERROR_NOT_SAME_DEVICE ? move_result::refused : move_result::failed;
}

std::FILE* read_fresh(const header_place& place) noexcept {
    return std::fopen(place.fresh.c_str(), "rb");
}

void remove_fresh(header_place& place) noexcept {
    if (!place.fresh.empty())
        std::remove(place.fresh.c_str());
    place.fresh.clear();
}

void release_place(header_place&) noexcept {}
