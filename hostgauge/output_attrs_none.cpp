// Hosts where this build knows no call that lists a file's extended
// attributes: a file might have an access list that a new file would lose,
// so no existing header is replaced.
#include "output_attrs.h"

bool copy_attrs(int, const char*, int) noexcept { return false; }
