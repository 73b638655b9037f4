// What kind of file an input path names, asked before it is opened: a FIFO
// or a device could keep the reader waiting, or reading, forever.
#pragma once

enum class input_kind { regular, other, unknown };

// unknown: the path cannot be asked about (missing, or no way to ask here);
// the open then says what is wrong.
input_kind kind_of(const char* path);
