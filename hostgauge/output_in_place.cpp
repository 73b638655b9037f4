// The header output's calls where no move is known to replace a file: every
// header is written in place through the plain open.
#include "output_platform.h"

void look_at_target(const char*, header_place&, target_look&) noexcept {}

unsigned long long fresh_random() noexcept { return 0; }

fresh_result open_fresh(header_place&, const target_look&, const char*, std::FILE*&) noexcept {
    return fresh_result::refused;
}

fresh_result name_fresh(header_place&, const char*) noexcept { return fresh_result::refused; }

bool keep_mode(const header_place&, std::FILE*) noexcept { return true; }

move_result move_fresh(header_place&) noexcept { return move_result::failed; }

std::FILE* read_fresh(const header_place&) noexcept { return nullptr; }

std::FILE* open_descriptor(const header_place&) noexcept { return nullptr; }

void remove_fresh(header_place& place) noexcept { place.fresh[0] = '\0'; }

void release_place(header_place&) noexcept {}
