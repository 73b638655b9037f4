#include "sources.h"

#include "arguments.h"
#include "copy.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tellit {
namespace {

// The bytes that src, the run's own output file, holds once the run's text
// so far is in it; unbounded where the platform cannot tell. False when the
// flush fails.
bool held_by_output(emitter& s, std::FILE* src, unsigned long long& held) {
    if (std::fflush(s.w.out) != 0)
        return false;
    const long long n = tellit_platform::size_of(src);
    held = n < 0 ? line_reader::unbounded : static_cast<unsigned long long>(n);
    return true;
}

// A line source that is the run's own output file ends where the file ended
// when the source opened, with the run's text so far in it, as a copy of it
// does (copy_from): else it would read back the lines it writes, for ever.
// Sets end to that offset, or to unbounded for any other source; false when
// the flush fails.
bool source_end(emitter& s, std::FILE* src, unsigned long long& end) {
    end = line_reader::unbounded;
    return tellit_copy::route_of(src, s.w.out) != tellit_copy::route::own_output ||
           held_by_output(s, src, end);
}

// The bytes from src's position to end, an offset from source_end.
unsigned long long bytes_to(std::FILE* src, unsigned long long end) {
    if (end == line_reader::unbounded)
        return end;
    const long at = std::ftell(src);
    if (at < 0)
        return line_reader::unbounded;
    const auto from = static_cast<unsigned long long>(at);
    return from < end ? end - from : 0;
}

// A line file that names itself after -r would start over for ever. Each
// replaced source is closed at once, so a fixed count of replacements ends
// such a loop. Standard input counts like a file, so its lines act as the
// same lines in a file.
constexpr int max_abandoned = 1000;

// Moves at most limit bytes of src through the writer pair, a block at a
// time; a text stream still translates line ends as it reads. A short read
// is the end of the data or a read error: the copy stops there, since a
// stream may read on past an error it met.
bool copy_by_streams(emitter& s, std::FILE* src, unsigned long long limit) {
    char* const block = s.copy_block.get(block_size);
    if (block == nullptr)
        return false;
    while (limit > 0) {
        const auto want = static_cast<std::size_t>(std::min<unsigned long long>(limit, block_size));
        const std::size_t n = tellit_platform::stream_read(block, want, src);
        if (n > 0 && !put_bytes(s, block, n))
            return false;
        if (n < want)
            break;
        limit -= n;
    }
    return !std::ferror(src);
}

// A copy of the run's own output file takes what the file holds once the
// run's text so far is in it, and not the bytes the copy itself adds: the
// file doubles rather than growing for ever. Other files go below the
// streams where the platform and the writer pair can; when the kernel turns
// the pair down before moving a byte, the streams copy instead.
bool copy_from(emitter& s, std::FILE* src) {
    using tellit_copy::copied;
    using tellit_copy::route;
    constexpr auto unlimited = std::numeric_limits<unsigned long long>::max();
    switch (tellit_copy::route_of(src, s.w.out)) {
    case route::own_output: {
        unsigned long long held = 0;
        return held_by_output(s, src, held) && copy_by_streams(s, src, held);
    }
    case route::kernel: {
        const copied below = s.put->copy_below(src, s.w);
        if (below != copied::not_taken)
            return below == copied::all;
        break;
    }
    case route::streams: break;
    }
    return copy_by_streams(s, src, unlimited);
}

} // namespace

void drop_line_source(emitter& s) {
    s.reader.stop();
    s.line_source = false;
}

bool next_item(emitter& s, const char*& item, std::size_t& length) {
    item = nullptr;
    if (s.line_source) {
        const int got = s.reader.next(item, length);
        if (got < 0)
            return false;
        if (got > 0)
            return true;
        item = nullptr;
        drop_line_source(s);
    }
    if (s.args_left == 0)
        return true;
    item = s.args[0];
    length = std::strlen(item);
    consume(s, 1);
    return true;
}

// Standard input is one source for the whole run: its end is taken at the
// first -i, and a later -i reads on towards it.
bool use_stdin_lines(emitter& s) {
    drop_line_source(s);
    if (!s.stdin_taken) {
        s.stdin_taken = true;
        if (!source_end(s, s.std_in, s.stdin_end))
            return false;
    }
    s.line_source = s.reader.start(s.std_in, false, bytes_to(s.std_in, s.stdin_end));
    return s.line_source;
}

bool open_line_file(emitter& s, const char* name) {
    if (s.line_source && ++s.abandoned > max_abandoned)
        return false;
    // The replaced source goes first: its descriptor may be the last one.
    drop_line_source(s);
    std::FILE* f = std::fopen(name, "r");
    if (f == nullptr)
        return false;
    // A file just opened stands at its start: its end is its bound.
    unsigned long long end = 0;
    if (!source_end(s, f, end) || !s.reader.start(f, true, end)) {
        std::fclose(f);
        return false;
    }
    s.line_source = true;
    return true;
}

// The copy reads through a stream of its own, so an active line source
// resumes after it.
bool copy_raw(emitter& s, const char* name) {
    std::FILE* src = std::fopen(name, "r");
    if (src == nullptr)
        return false;
    const bool ok = copy_from(s, src);
    std::fclose(src);
    return ok;
}

} // namespace tellit
