// What Windows tells of an open file: its volume and index tell one file
// from another, whatever names reach it.
#include "files.h"

#include <io.h>
#include <windows.h>

namespace tellit_platform {

namespace {

// info is worth reading only after true: a stream with no descriptor or handle, or one on a pipe
// or console, gives false.
bool information(std::FILE* f, BY_HANDLE_FILE_INFORMATION& info) {
    const int fd = _fileno(f);
    if (fd < 0)
        return false;
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(h, &info) != 0;
}

unsigned long long joined(DWORD high, DWORD low) {
    // The cast must come before the shift, since a 32-bit DWORD cannot be shifted by 32; high 1
    // and low 2 give 0x100000002.
    return static_cast<unsigned long long>(high) << 32 | low;
}

} // namespace

file_facts facts_of(std::FILE* f) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!information(f, info))
        return {};
    file_facts facts;
    facts.known = true;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
    return facts;
}

// An empty disk file gives 0, so -1 is left to mean that the stream is no disk file or the query
// failed.
long long size_of(std::FILE* f) {
    BY_HANDLE_FILE_INFORMATION info{};
    return information(f, info)
               ? static_cast<long long>(joined(info.nFileSizeHigh, info.nFileSizeLow))
               : -1;
}

} // namespace tellit_platform
