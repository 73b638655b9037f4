/*
 * Answers 0 for every stream, so open_output skips its setvbuf.
 */
#include "buffers.h"

namespace tellit_platform {

std::size_t output_buffer_size(std::FILE*) { return 0; }
std::size_t input_buffer_size(std::FILE*) { return 0; }

} // namespace tellit_platform
