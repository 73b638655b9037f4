// The emitter's state, the one record of the run, which every stage takes:
// the head (head.cpp) settles the output and the writer pair, the sources
// (sources.cpp) give the items, the item interpreter (items.cpp) writes
// them through the pair (writers.cpp).
#pragma once

#include "blocks.h"
#include "line_reader.h"
#include "writers.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tellit {

// Copies of files go by blocks of 128 KiB, which took a 64 MiB hex copy 5 %
// less time than blocks of 64 KiB.
constexpr std::size_t block_size = std::size_t{128} << 10;

struct emitter {
    std::FILE* std_in;  // the run's standard input; never closed
    std::FILE* std_out; // the run's standard output; never closed
    const char* suffix = "";
    char mode[4] = {};
    const char* name_param = nullptr; // null until -w/-a names a file
    char* out_name = nullptr;         // name_param and suffix, on the heap
    aligned_block out_buffer;         // the output file's stream buffer
    bool final_newline = true;
    bool line_source = false;
    const writer_pair* put = &plain_writers();
    char pending = 0;
    bool space_pending = false;
    bool hex_items = false;
    // Where standard input's lines end (see use_stdin_lines), known once -i
    // has come.
    unsigned long long stdin_end = line_reader::unbounded;
    bool stdin_taken = false;
    int abandoned = 0;           // line sources replaced by -r
    const char** list = nullptr; // the argument list, on the heap; the head parse rewrites it
    const char** args = nullptr;
    int args_left = 0;
    // The copy block, from the first copy through the streams: a run without
    // one allocates none.
    aligned_block copy_block;
    // The writer's chunks come last, so that a short run touches two pages
    // of the state: these fields with the reader's, and the writer's.
    line_reader reader;
    writer w; // w.out is the output

    emitter(std::FILE* i, std::FILE* o) : std_in(i), std_out(o) { w.out = o; }
    ~emitter() {
        std::free(list);
        std::free(out_name);
    }
    emitter(const emitter&) = delete;
    emitter& operator=(const emitter&) = delete;
};

// Every byte goes through the pair that the head chose; a failed write ends
// the run.
inline bool put_char(emitter& s, int c) { return s.put->put_char(c, s.w) >= 0; }
inline bool put_string(emitter& s, const char* text) { return s.put->put_string(text, s.w) >= 0; }
inline bool put_bytes(emitter& s, const char* p, std::size_t n) {
    return s.put->put_bytes(p, n, s.w) >= 0;
}

} // namespace tellit
