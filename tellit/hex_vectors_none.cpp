#include "hex_vectors.h"

namespace tellit_platform {
namespace {

std::size_t none_encoded(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t none_decoded(const char*, std::size_t, char*) { return 0; }

} // namespace

hex_vectors hex_vectors_for(hex_level) { return {none_encoded, none_decoded, none_encoded}; }

} // namespace tellit_platform
