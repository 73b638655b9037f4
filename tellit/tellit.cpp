// tellit: writes text assembled from its arguments to standard output or a file.
//
// The run: set the state, parse the head options, open the output, interpret
// the items one by one, finish. Every stage returns false on a failure, which
// travels back to tellit_run and becomes exit status 1; what was written stays.
#include "tellit.h"

#include "arguments.h"
#include "emitter.h"
#include "head.h"
#include "items.h"
#include "sources.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

using tellit::emitter;

// The run allocates through malloc alone: a failed allocation is a failure
// like any other, where a failed operator new would throw, and under
// memory pressure even the exception may have no room.
struct emitter_room {
    void operator()(emitter* s) const {
        s->~emitter();
        std::free(s);
    }
};
using emitter_ptr = std::unique_ptr<emitter, emitter_room>;

emitter_ptr make_emitter(std::FILE* std_in, std::FILE* std_out) {
    void* room = std::malloc(sizeof(emitter));
    return emitter_ptr(room == nullptr ? nullptr : new (room) emitter(std_in, std_out));
}

// Each item from the sources to the interpreter, whole lines of a line
// source as a run where they can go so.
bool run_items(emitter& s) {
    for (;;) {
        if (s.line_source && !tellit::interpret_whole_lines(s))
            return false;
        const char* item = nullptr;
        std::size_t length = 0;
        if (!tellit::next_item(s, item, length))
            return false;
        if (item == nullptr)
            return true;
        if (!tellit::interpret_item(s, item, length))
            return false;
    }
}

// The output is checked at the end: a failed flush or close is a failure.
bool finish_run(emitter& s) {
    if (s.final_newline && !tellit::put_char(s, '\n'))
        return false;
    if (s.w.out == s.std_out)
        return std::fflush(s.w.out) == 0;
    std::FILE* f = s.w.out;
    s.w.out = s.std_out;
    return std::fclose(f) == 0;
}

// Closes what the run opened and still holds; standard streams stay open,
// with what was written flushed.
void release_streams(emitter& s) {
    tellit::drop_line_source(s);
    if (s.w.out != s.std_out && s.w.out != nullptr)
        std::fclose(s.w.out);
    else
        std::fflush(s.std_out);
    s.w.out = s.std_out;
}

} // namespace

int tellit_run(int argc, char** argv, std::FILE* std_in, std::FILE* std_out) {
    // The state holds the writer's chunks, 48 KiB: it lives on the heap, so
    // that a small stack suffices.
    const emitter_ptr s = make_emitter(std_in, std_out);
    if (s == nullptr) {
        std::fflush(std_out);
        return 1;
    }
    const bool ok = tellit::take_arguments(*s, argc, argv) && tellit::parse_head(*s) &&
                    tellit::open_output(*s) && run_items(*s) && finish_run(*s);
    release_streams(*s);
    return ok ? 0 : 1;
}
