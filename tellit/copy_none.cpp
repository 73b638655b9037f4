// Platforms without kernel copy calls: the streams copy everything.
#include "copy.h"

namespace tellit_copy {

const bool has_kernel_copy = false;

copied copy_below(std::FILE*, std::FILE*) { return copied::not_taken; }

} // namespace tellit_copy
