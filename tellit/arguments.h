// The argument list: the run's own copy, which the head parse rewrites,
// and its cursor, which the head and the sources move.
#pragma once

#include "emitter.h"

namespace tellit {

// Copies the argument list.
bool take_arguments(emitter& s, int argc, char** argv);

// Takes n arguments off the front of the list.
void consume(emitter& s, int n);

// Whether the next argument is text.
bool is_arg(const emitter& s, const char* text);

} // namespace tellit
