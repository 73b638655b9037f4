#include "buffers.h"
#include "tellit.h"

#include <csignal>
#include <cstdlib>
#include <utility>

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
    // before anything is read or written; they last until the process ends.
    for (auto [f, n] : {std::pair{stdin, tellit_platform::input_buffer_size(stdin)},
                        std::pair{stdout, tellit_platform::output_buffer_size(stdout)}})
        if (n > 0)
            if (void* buffer = std::malloc(n))
                std::setvbuf(f, static_cast<char*>(buffer), _IOFBF, n);
    return tellit_run(argc, argv, stdin, stdout);
}
