// Processors without the vector forms: the portable forms alone.
#include "hex_vectors.h"
#include "line_scan.h"
#include "vector_level.h"

namespace tellit_platform {

vector_level vector_level_at_most(vector_level) { return vector_level::none; }
hex_vectors hex_vectors_for(vector_level) { return portable_hex_vectors; }
line_scans line_scans_for(vector_level) { return portable_line_scans; }

} // namespace tellit_platform
