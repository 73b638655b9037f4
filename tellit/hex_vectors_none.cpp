/*
 * Fills the table of hex routines without vector instructions, whatever level is asked for.
 */
#include "hex_digits.h"
#include "hex_vectors.h"
#include "line_scan.h"

namespace tellit_platform {
namespace {

// Zero input bytes encoded: out stays untouched.
std::size_t none_encoded(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t none_decoded(const char* in, std::size_t n, char* out) {
    return tellit::decode_digits(in, n, out, 0);
}
std::size_t none_lines(const char* p, std::size_t n, unsigned stops, char* joined) {
    return whole_lines_from(p, n, 0, stops, joined);
}

} // namespace

hex_vectors hex_vectors_for(hex_level) {
    // One encoder serves the plain and joined slots, since it writes nothing.
    return {none_encoded, none_decoded, none_encoded, none_lines, decode_lines_by<none_decoded>};
}

} // namespace tellit_platform
