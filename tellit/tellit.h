// The emitter's run, callable in-process (tests, fuzzing) as well as from main.
#pragma once

#include <cstdio>

// Runs tellit over argv[1] .. argv[argc - 1], as the process would with std_in
// and std_out as its standard streams, and returns the exit status (0 or 1).
// The run never closes std_in or std_out; every stream it opens itself is closed
// before it returns, on every path. std_out is left flushed. Lines read from
// std_in leave it just after the last line the run took, as reading them one
// by one would: nothing is taken ahead of that, so the caller reads on from
// there (after a read error, from where the failed read began). The run's
// buffers live on the heap; a small thread stack suffices.
int tellit_run(int argc, char** argv, std::FILE* std_in, std::FILE* std_out);
