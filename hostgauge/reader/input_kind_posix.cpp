/*
 * Classifies paths with stat, so a symlink counts as its target.
 */
#include "input_kind.h"

#include <sys/stat.h>

input_kind kind_of(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return input_kind::unknown;
    return S_ISREG(st.st_mode) ? input_kind::regular : input_kind::other;
}
