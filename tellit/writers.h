// The writer pairs: every byte of the run goes out through the pair that the
// head chose, plain or hexadecimal. Only these touch the output stream's
// buffer, and only they know which pair is in use.
#pragma once

#include "copy.h"
#include "hex_vectors.h"
#include "line_scan.h"

#include <cstddef>
#include <cstdio>

namespace tellit {

// Bytes made on their way out (decoded, upper-cased) go a chunk at a time;
// encoded text takes twice that in digits.
constexpr std::size_t chunk = 16384;

// The output stream, the room in which the pairs stage what they write, and
// the processor's vector forms, chosen once.
struct writer {
    std::FILE* out;
    tellit_platform::hex_vectors vectors = tellit_platform::hex_vectors_here();
    tellit_platform::line_scans lines = tellit_platform::line_scans_here();
    char digits[2 * chunk];
    char bytes[chunk];
};

// Where bytes made for the output are put: size bytes at at, in the
// stream's own buffer when the pair writes bytes unchanged and the buffer
// shows room, else in the writer's chunk.
struct byte_room {
    char* at;
    std::size_t size;
    bool in_stream;
};

// How a run of whole lines goes: joined by spaces, after one where
// space_first says, or, under -X, each line's digit pairs decoded (an odd
// last digit dropped), the run then ending before a line that holds any
// other byte. options: a line that begins with a dash ends the run.
// free_before: where not 0, the source's bytes are the run's to change, and
// so are that many bytes before them, so that the lines may be joined and
// written where they lie.
struct line_run {
    bool decoded;
    bool options;
    bool space_first;
    std::size_t free_before;
};

// The three put writers return EOF when a write fails.
struct writer_pair {
    int (*put_char)(int, writer&);
    int (*put_string)(const char*, writer&);
    // A run of bytes, NULs included.
    int (*put_bytes)(const char*, std::size_t, writer&);
    // Room for bytes made for the output; put_room() writes them.
    byte_room (*room)(writer&);
    // The whole lines at the front of the n bytes at p of a line source
    // that go as a run (see line_run), as many as the room at hand takes,
    // written as the item interpreter writes them one by one; taken is set
    // to their bytes, 0 where none go so. False when the write fails, taken
    // then the bytes of the run's first line, the line it failed on (of
    // the whole run in place: the source then ends with the run).
    bool (*put_lines)(writer&, char* p, std::size_t n, const line_run& how, std::size_t& taken);
    // What is left of src, copied below the streams where the kernel takes
    // the pair (out flushed first); not_taken where it does not, or where
    // the pair must see the bytes.
    tellit_copy::copied (*copy_below)(std::FILE* src, writer&);
};

const writer_pair& plain_writers();
const writer_pair& hex_writers();

// The first n bytes of a room from room() as written.
int put_room(const writer_pair& pair, writer& w, const byte_room& r, std::size_t n);

} // namespace tellit
