// The item interpreter: options, their operands and plain items, whether
// from the arguments or from a line source.
#pragma once

#include "emitter.h"

#include <cstddef>

namespace tellit {

// One item, length its bytes up to its first NUL.
bool interpret_item(emitter& s, const char* item, std::size_t length);

// The lines next in the active line source that are words, not options,
// as a run where the output has room; the rest is left to next_item.
bool interpret_whole_lines(emitter& s);

} // namespace tellit
