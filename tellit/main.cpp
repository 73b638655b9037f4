#include "tellit.h"

#include <csignal>

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that has gone is a write error like any other: status 1, not
    // death by a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return tellit_run(argc, argv, stdin, stdout);
}
