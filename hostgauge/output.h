// The header's output file: written whole beside its target and moved over
// it in one step where the platform allows, else written in place through the
// plain stream open. One header at a time: the state lives here, in fixed
// storage, so that no step of the output allocates.
#pragma once

#include <cstdio>

enum class open_result {
    opened,
    cannot_open,  // what the plain open of the path reports as failure
    cannot_write, // no room, no memory or no free name for a new file beside an existing header
};

// A reader that has gone and a file-size limit made write errors like any
// other (status 1 and the message), not a death by a signal: the program's
// first step.
void ignore_write_signals() noexcept;

// Opens the header's stream for path, which must not be null; binary: the
// bytes go out as they are, also on hosts with text streams. A regular file
// or a path that does not exist yet gets a new file beside the real target;
// anything else (see replaced in output.cpp), or a directory that refuses new
// files, is opened in place with "w". A path that names an open descriptor
// which the plain open cannot reopen is written through that descriptor.
open_result open_header(const char* path, std::FILE*& stream, bool binary = false) noexcept;

// Closes the stream that open_header opened. With a new file: when written is
// true and the close succeeds, gives it a name and moves it over the target,
// or copies it into the target in place where no move can replace that; on
// any failure removes it, and the target stays as it was. True when the whole
// header has reached the target.
bool finish_header(std::FILE* stream, bool written) noexcept;
