// A host with neither POSIX nor Windows calls: only the open and the size
// bound stand between the reader and its input.
#include "input_kind.h"

input_kind kind_of(const char*) { return input_kind::unknown; }
