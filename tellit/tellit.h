// The emitter's run, callable in-process (tests, fuzzing) as well as from main.
#pragma once

#include <cstdio>

// Runs tellit over argv[1] .. argv[argc - 1], as the process would with std_in
// and std_out as its standard streams, and returns the exit status (0 or 1).
// The run never closes std_in or std_out; every stream it opens itself is closed
// before it returns, on every path.
int tellit_run(int argc, char** argv, std::FILE* std_in, std::FILE* std_out);
