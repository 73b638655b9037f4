// The header's output file: written whole beside its target and moved over
// it in one step where the platform allows, else written in place through the
// plain stream open.
#pragma once

#include <cstdio>
#include <string>

struct header_output {
    std::FILE* stream = nullptr;
    std::string fresh;  // the new file being written; empty when in place
    std::string target; // the file the new one replaces, symbolic links followed
};

enum class open_result {
    opened,
    cannot_open, // what the plain open of the path reports as failure
    no_space,    // no room for a new file beside an existing header
};

// Opens the output for path, which must not be null. A regular file or a path
// that does not exist yet gets a new file beside the real target; anything
// else, or a directory that refuses new files, is opened in place with "w".
open_result open_header(const char* path, header_output& out);

// Closes the stream. With a new file: when written is true and the close
// succeeds, moves it over the target; on any failure removes it, and the
// target stays as it was. True when the whole header has reached the target.
bool finish_header(header_output& out, bool written);
