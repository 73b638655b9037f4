// Platforms that tell nothing of an open file: every copy goes through the
// streams, and a copy of the output into itself is not recognised.
#include "files.h"

namespace tellit_platform {

file_facts facts_of(std::FILE*) { return {}; }

long long size_of(std::FILE*) { return -1; }

} // namespace tellit_platform
