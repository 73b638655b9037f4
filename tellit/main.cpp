#include "buffers.h"
#include "tellit.h"

#include <csignal>
#include <cstddef>
#include <cstdio>

int main(int argc, char** argv) {
    // A reader that has gone and a file-size limit are write errors like any
    // other: status 1, not death by a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The process's standard streams get buffers that suit their files,
    // before anything is read or written. The C library flushes standard
    // output after main returns, so the buffers are static: they last until
    // the process ends, and no memory checker sees them lost. They start on
    // a cache line, as the run's own blocks do.
    alignas(64) static char in_block[tellit_platform::largest_buffer];
    alignas(64) static char out_block[tellit_platform::largest_buffer];
    const auto give = [](std::FILE* f, char* block, std::size_t n) {
        if (n > 0 && n <= tellit_platform::largest_buffer)
            std::setvbuf(f, block, _IOFBF, n);
    };
    give(stdin, in_block, tellit_platform::input_buffer_size(stdin));
    give(stdout, out_block, tellit_platform::output_buffer_size(stdout));
    return tellit_run(argc, argv, stdin, stdout);
}
