#include "tellit.h"

#include <csignal>

int main(int argc, char** argv) {
    // A reader that has gone and a file-size limit are write errors like any
    // other: status 1, not death by a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return tellit_run(argc, argv, stdin, stdout);
}
