// The header output's calls where no move is known to replace a file: every
// header is written in place through the plain open.
#include "output_platform.h"

void look_at_target(const char*, header_place&, target_look&) {}

long process_id() noexcept { return 0; }

fresh_result open_fresh(header_place&, const target_look&, const char*, std::FILE*&) {
    return fresh_result::refused;
}

move_result move_fresh(header_place&) { return move_result::failed; }

std::FILE* read_fresh(const header_place&) noexcept { return nullptr; }

void remove_fresh(header_place& place) noexcept { place.fresh.clear(); }

void release_place(header_place&) noexcept {}
