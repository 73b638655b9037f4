// The platform's side of the header output: looking at the target, making,
// naming, moving and removing the new file. One source file for each kind of
// host provides these (output_posix.cpp, output_windows.cpp,
// output_in_place.cpp); which path is replaced and which written in place is
// decided in output.cpp. Nothing here allocates beyond the C library's own
// streams.
#pragma once

#include <cstddef>
#include <cstdio>

// Room for a path the platform's calls take whole, and for a new file's name.
constexpr std::size_t place_room = 4096;
constexpr std::size_t fresh_room = 24;

// Where a new header is made.
struct header_place {
    int dir = -1;             // a descriptor of the target's directory, where the platform has them
    int file = -1;            // the new file while it has no name yet, where the platform makes those
    int descriptor = -1;      // the open descriptor of this run that the path names
    int mode = -1;            // the old file's mode bits, where the new file took them over
    bool binary = false;      // the new file's stream writes bytes as they are, not text lines
    std::size_t name_at = 0;  // where the target's name begins in target
    char target[place_room]{}; // the target: its name in dir, or its path where there is no dir
    char fresh[place_room]{};  // the new file's name (or path, as target); empty while it has none
};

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

// Follows path to the file it ends at, each link relative to its own
// directory, and fills place with that file's directory and name;
// look.followed is false when that cannot be done, and the header is then
// written in place.
void look_at_target(const char* path, header_place& place, target_look& look) noexcept;

// Bits for a new file's name that no other run can predict.
unsigned long long fresh_random() noexcept;

// Makes the new file beside the target, gives it what the old file had
// (owner, group, mode, extended attributes) when look says one exists, and
// opens a stream on it. Where the platform can, the file has no name until
// name_fresh, and name is not used. On any result but opened nothing is left.
fresh_result open_fresh(header_place& place, const target_look& look, const char* name,
                        std::FILE*& stream) noexcept;

// Gives a new file that has no name yet the name; opened when it has one.
fresh_result name_fresh(header_place& place, const char* name) noexcept;

// Gives the file that stream writes, at the end of its writes, the mode bits
// the new file took over again: a write by a user without privilege clears
// the set-user-ID and set-group-ID bits. True when they are as they were.
bool keep_mode(const header_place& place, std::FILE* stream) noexcept;

// Moves the new file over the target in one step.
move_result move_fresh(header_place& place) noexcept;

// The new file, opened for reading; null when it cannot be.
std::FILE* read_fresh(const header_place& place) noexcept;

// A stream on the open descriptor the path names, for a descriptor that the
// plain open cannot reopen; null when there is none or it is not open for
// writing. Closing the stream leaves the descriptor open.
std::FILE* open_descriptor(const header_place& place) noexcept;

// Removes the new file; nothing when there is none.
void remove_fresh(header_place& place) noexcept;

// Lets go of the directory and of a new file without a name.
void release_place(header_place& place) noexcept;
