// The platform's side of the header output: looking at the target, making,
// moving and removing the new file. One source file for each kind of host
// provides these (output_posix.cpp, output_windows.cpp, output_in_place.cpp);
// which path is replaced and which written in place is decided in output.cpp.
// Each may throw std::bad_alloc; the place then still names what was made.
#pragma once

#include "output.h"

#include <cstdio>

// What the platform tells of the file a header path ends at.
struct target_look {
    bool followed = false;   // the path and its links could be followed and looked at
    bool exists = false;     // a file is there
    bool regular = false;    // a regular file
    bool linked = false;     // with further hard links
    bool writable = false;   // that the plain open may write
    bool descriptor = false; // the path or a link on the way names an open file descriptor
    bool guarded = false;    // the kernel guards it against an open that creates (sticky directory)
    bool named = false;      // a name a file can be created under: not "." or ".."
};

enum class fresh_result {
    opened,
    taken,   // a file of that name is there already
    no_room, // the directory has no blocks, inodes or quota left
    refused, // the new file cannot be made, or cannot take over the old one's access
    no_memory,
};

enum class move_result {
    moved,
    refused, // the target cannot be replaced by a move (a mount point, another file system)
    failed,
};

// Follows path to the file it ends at and fills place with that file's
// directory and name; look.followed is false when that cannot be done, and
// the header is then written in place.
void look_at_target(const char* path, header_place& place, target_look& look);

// The number of this run's process.
long process_id() noexcept;

// Makes the new file name beside the target, gives it what the old file had
// (owner, group, mode, extended attributes) when look says one exists, and
// opens a stream on it. On any result but opened nothing is left.
fresh_result open_fresh(header_place& place, const target_look& look, const char* name,
                        std::FILE*& stream);

// Moves the new file over the target in one step.
move_result move_fresh(header_place& place);

// The new file, opened for reading; null when it cannot be.
std::FILE* read_fresh(const header_place& place) noexcept;

// Removes the new file; nothing when there is none.
void remove_fresh(header_place& place) noexcept;

// Lets go of the directory.
void release_place(header_place& place) noexcept;
