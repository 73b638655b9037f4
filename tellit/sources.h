// Where items come from: the argument list, and the line sources that -i
// and -r make active; and the raw copy of a file that -R asks for.
#pragma once

#include "emitter.h"

#include <cstddef>

namespace tellit {

// Sets item to the next item and length to its length, or item to null when
// none is left. Returns false on a read error.
bool next_item(emitter& s, const char*& item, std::size_t& length);

// -i: standard input's lines become the items.
bool use_stdin_lines(emitter& s);

// -r: the named file's lines become the items.
bool open_line_file(emitter& s, const char* name);

// Ends the active line source; standard input stays open.
void drop_line_source(emitter& s);

// -R: the named file's bytes go out through the writer pair.
bool copy_raw(emitter& s, const char* name);

} // namespace tellit
