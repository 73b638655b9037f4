/*
 * Classifies paths with _stat64, whose 64-bit size field also fits files past 2 GiB.
 */
#include "input_kind.h"

#include <sys/stat.h>
#include <sys/types.h>

input_kind kind_of(const char* path) {
    struct _stat64 st;
    if (_stat64(path, &st) != 0)
        return input_kind::unknown;
    return (st.st_mode & _S_IFMT) == _S_IFREG ? input_kind::regular : input_kind::other;
}
