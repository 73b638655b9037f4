// The header's output file: written whole beside its target and moved over
// it in one step where the platform allows, else written in place through the
// plain stream open.
#pragma once

#include <cstdio>
#include <string>

// Where a new header is made: the target's directory and the names in it, as
// the platform's calls take them.
struct header_place {
    int dir = -1;         // a descriptor of the directory, where the platform has them
    std::string dir_path; // the directory's path through its last separator
    std::string name;     // the target's name, links followed
    std::string target;   // its path, dir_path and name
    std::string fresh;    // the new file, as the platform names it; empty when in place
};

struct header_output {
    std::FILE* stream = nullptr;
    const char* path = nullptr; // as given, for writing in place
    header_place place;
};

enum class open_result {
    opened,
    cannot_open,  // what the plain open of the path reports as failure
    cannot_write, // no room or no memory for a new file beside an existing header
};

// Opens the output for path, which must not be null. A regular file or a path
// that does not exist yet gets a new file beside the real target; anything
// else (see replaced in output.cpp), or a directory that refuses new files,
// is opened in place with "w".
open_result open_header(const char* path, header_output& out) noexcept;

// Closes the stream. With a new file: when written is true and the close
// succeeds, moves it over the target, or copies it into the target in place
// where no move can replace that; on any failure removes it, and the target
// stays as it was. True when the whole header has reached the target.
bool finish_header(header_output& out, bool written) noexcept;
