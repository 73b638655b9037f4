// Which header path is replaced by a new file and which is written in place.
// The platform's calls are in output_platform.h.
#include "memory_guard.h"
#include "output.h"
#include "output_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Memory kept from the open to the finish for the run's own allocations and
// the exception of one that fails: when the heap runs out, the new handler
// hands it back and notes the shortage, and the run then fails as a write
// failure, where an exception could not even be made. The handler takes no
// argument, so what it hands back is the file's own.
constexpr std::size_t reserve_size = 256 * 1024;
void* reserve = nullptr;
bool ran_short = false;

void hand_back_reserve() {
    ran_short = true;
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
}

bool keep_reserve() {
    ran_short = false;
    reserve = std::malloc(reserve_size);
    if (reserve)
        std::set_new_handler(hand_back_reserve);
    return reserve != nullptr;
}

void free_reserve() {
    std::set_new_handler(nullptr);
    std::free(reserve);
    reserve = nullptr;
}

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

// How many names a new file tries when others already exist.
constexpr int max_names = 100;

// Makes the new file under the first free name. The name is short and of
// fixed length, so it fits wherever the target's name fits.
fresh_result open_named(header_place& place, const target_look& look, std::FILE*& stream) {
    fresh_result result = fresh_result::taken;
    for (int n = 0; result == fresh_result::taken && n < max_names; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, ".hg-%ld-%d", process_id(), n);
        result = open_fresh(place, look, name, stream);
    }
    return result;
}

// The header into a new file beside the target: opened, in place, or a
// failure that must leave the old header (no room, no memory).
replacing open_replacing(const char* path, header_output& out) {
    target_look look;
    look_at_target(path, out.place, look);
    if (!replaced(look))
        return replacing::in_place;
    switch (open_named(out.place, look, out.stream)) {
    case fresh_result::opened: return replacing::opened;
    case fresh_result::no_room: return look.exists ? replacing::failed : replacing::in_place;
    case fresh_result::no_memory: return replacing::failed;
    case fresh_result::taken:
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
bool copy_in_place(header_output& out) {
    std::FILE* from = read_fresh(out.place);
    if (!from)
        return false;
    std::FILE* to = std::fopen(out.path, "wb");
    bool copied = to && copy_stream(from, to);
    if (to)
        copied = std::fclose(to) == 0 && copied;
    std::fclose(from);
    return copied;
}

bool move_or_copy(header_output& out) {
    switch (move_fresh(out.place)) {
    case move_result::moved: return true;
    case move_result::refused: return copy_in_place(out);
    case move_result::failed: break;
    }
    return false;
}

void abandon(header_output& out) noexcept {
    if (out.stream)
        std::fclose(out.stream);
    out.stream = nullptr;
    remove_fresh(out.place);
    release_place(out.place);
    free_reserve();
}

} // namespace

open_result open_header(const char* path, header_output& out) noexcept {
    out.path = path;
    if (!keep_reserve())
        return open_result::cannot_write;
    replacing result = replacing::failed;
    if (!guarded([&] { result = open_replacing(path, out); }))
        result = replacing::failed;
    if (ran_short)
        result = replacing::failed;
    if (result == replacing::opened)
        return open_result::opened;
    abandon(out);
    if (result == replacing::failed)
        return open_result::cannot_write;
    // Written in place, the run allocates nothing more.
    out.stream = std::fopen(path, "w");
    if (out.stream)
        return open_result::opened;
    return errno == ENOMEM ? open_result::cannot_write : open_result::cannot_open;
}

bool finish_header(header_output& out, bool written) noexcept {
    const bool closed = std::fclose(out.stream) == 0;
    out.stream = nullptr;
    bool done = written && closed;
    if (!out.place.fresh.empty() &&
        !guarded([&] { done = done && !ran_short && move_or_copy(out); }))
        done = false;
    remove_fresh(out.place);
    release_place(out.place);
    free_reserve();
    return done;
}
