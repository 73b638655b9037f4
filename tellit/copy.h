// How -R moves a file into the output: through the streams, or below them
// with the kernel's copy calls where the platform has them (copy_linux.cpp,
// else copy_none.cpp). The platform's part is small: what it knows of an
// open file (files.h), and the calls themselves.
#pragma once

#include "files.h"

#include <cstddef>
#include <cstdio>

namespace tellit_copy {

enum class copied { all, not_taken, failed };

// How a copy of src goes into out, decided before anything is flushed:
// own_output when src is out's own file, kernel when the kernel may copy
// the pair (the calls may still refuse it), streams otherwise.
enum class route { streams, kernel, own_output };
route route_of(std::FILE* src, std::FILE* out);

// One kernel copy call: moves at most `most` bytes on, and returns how many,
// 0 at the end of the source, or -1 with errno set.
using copy_call = long long (*)(void* context, std::size_t most);

// The platform's two calls: one between regular files, which may share the
// blocks, and one for any output (pipes, devices).
struct kernel_calls {
    copy_call between_files;
    copy_call to_any;
    void* context;
};

// Moves everything with the first call that takes the pair: between_files
// when the output is a regular file, else (or when it does not take the
// pair) to_any. not_taken when neither moved a byte: its first call refused
// the pair or moved nothing, and the streams then copy.
copied copy_through(const kernel_calls& calls, bool regular_output);

// Whether the platform has kernel copy calls at all.
extern const bool has_kernel_copy;

// Copies what is left of src into out below the streams, out flushed
// already. Only after route_of said kernel.
copied copy_below(std::FILE* src, std::FILE* out);

} // namespace tellit_copy
