// The head of the argument list (-e, -w/-a, -h, -n, only at the start and in
// that order) and the output it names.
#pragma once

#include "emitter.h"

namespace tellit {

// Takes the head options off the argument list, rewriting it around the
// -w/-a file name, and picks the writer pair.
bool parse_head(emitter& s);

// Opens the -w/-a file, if one was named, as the run's output.
bool open_output(emitter& s);

} // namespace tellit
