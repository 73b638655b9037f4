// Which header path is replaced by a new file and which is written in place.
// The platform's calls are in output_platform.h.
#include "output.h"
#include "output_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// The header of this run: where its new file is made, the path as given for
// writing in place, and whether a new file is there.
struct header_state {
    header_place place;
    const char* path = nullptr;
    bool fresh = false;
};

header_state state;

// A file a new one may replace without changing what it is or who may reach
// it. Written in place: a path that names an open file descriptor (a move
// would replace whatever file that descriptor has open, under the feet of
// its holder); a device, a FIFO, a directory; a file with further hard links,
// which would keep the old header; one the plain open could not write; and
// one the kernel guards in a sticky directory, so that the plain open meets
// the same guard.
bool replaced(const target_look& look) {
    if (!look.followed || look.descriptor)
        return false;
    if (!look.exists)
        return look.named;
    return look.regular && !look.linked && look.writable && !look.guarded;
}

enum class replacing { opened, in_place, failed };

// How many names a new file tries when others already exist. The names are
// random, so a taken one is another run's or a planted one: after this many
// the run fails rather than write in place.
constexpr int max_names = 100;

// A new name of fixed length, so that it fits wherever the target's fits.
void random_name(char (&name)[fresh_room]) {
    std::snprintf(name, sizeof name, ".hg-%016llx", fresh_random());
}

// Makes the new file under the first free name (see open_fresh).
fresh_result open_named(header_place& place, const target_look& look, std::FILE*& stream) {
    fresh_result result = fresh_result::taken;
    for (int n = 0; result == fresh_result::taken && n < max_names; ++n) {
        char name[fresh_room];
        random_name(name);
        result = open_fresh(place, look, name, stream);
    }
    return result;
}

bool named(header_place& place) {
    fresh_result result = place.file < 0 ? fresh_result::opened : fresh_result::taken;
    for (int n = 0; result == fresh_result::taken && n < max_names; ++n) {
        char name[fresh_room];
        random_name(name);
        result = name_fresh(place, name);
    }
    return result == fresh_result::opened;
}

// The header into a new file beside the target: opened, in place, or a
// failure that must leave the old header (no room, no memory, no free name).
replacing open_replacing(const char* path, header_state& s, std::FILE*& stream) {
    target_look look;
    look_at_target(path, s.place, look);
    if (!replaced(look))
        return replacing::in_place;
    switch (open_named(s.place, look, stream)) {
    case fresh_result::opened: return replacing::opened;
    case fresh_result::no_room: return look.exists ? replacing::failed : replacing::in_place;
    case fresh_result::taken:
    case fresh_result::no_memory: return replacing::failed;
    case fresh_result::refused: break;
    }
    return replacing::in_place;
}

// Copies the whole of from into to.
bool copy_stream(std::FILE* from, std::FILE* to) {
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, n, to) != n)
            return false;
    return std::ferror(from) == 0;
}

// The new file's bytes into the target through the plain open, for a target
// that no move can replace.
bool copy_in_place(const header_state& s) {
    std::FILE* from = read_fresh(s.place);
    if (!from)
        return false;
    std::FILE* to = std::fopen(s.path, "wb");
    bool copied = to && copy_stream(from, to) && keep_mode(s.place, to);
    if (to)
        copied = std::fclose(to) == 0 && copied;
    std::fclose(from);
    return copied;
}

bool move_or_copy(header_state& s) {
    switch (move_fresh(s.place)) {
    case move_result::moved: return true;
    case move_result::refused: return copy_in_place(s);
    case move_result::failed: break;
    }
    return false;
}

void let_go(header_state& s) {
    remove_fresh(s.place);
    release_place(s.place);
    s = header_state();
}

} // namespace

void ignore_write_signals() noexcept {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

open_result open_header(const char* path, std::FILE*& stream, bool binary) noexcept {
    let_go(state);
    state.path = path;
    state.place.binary = binary;
    stream = nullptr;
    const replacing result = open_replacing(path, state, stream);
    if (result == replacing::opened) {
        state.fresh = true;
        return open_result::opened;
    }
    if (result == replacing::failed) {
        let_go(state);
        return open_result::cannot_write;
    }
    stream = std::fopen(path, binary ? "wb" : "w");
    const int error = stream ? 0 : errno;
    if (!stream && error != ENOMEM)
        stream = open_descriptor(state.place);
    let_go(state);
    if (stream)
        return open_result::opened;
    return error == ENOMEM ? open_result::cannot_write : open_result::cannot_open;
}

bool finish_header(std::FILE* stream, bool written) noexcept {
    written = written && keep_mode(state.place, stream);
    const bool closed = std::fclose(stream) == 0;
    bool done = written && closed;
    if (state.fresh)
        done = done && named(state.place) && move_or_copy(state);
    let_go(state);
    return done;
}
