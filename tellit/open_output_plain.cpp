// The output's open where no name stands for an open descriptor, or none
// needs one: the standard open alone.
#include "open_output.h"

namespace tellit_platform {

std::FILE* open_output_file(const char* name, const char* mode) { return std::fopen(name, mode); }

} // namespace tellit_platform
