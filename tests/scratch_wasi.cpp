// Scratch files on WASI, which has neither a temporary directory nor
// tmpfile: in the working directory, which the launcher preopens.
#include "scratch.h"

#include <random>

std::string scratch_path(const std::string& stem) {
    return stem + "-" + std::to_string(std::random_device{}());
}

// Removed as soon as it is open: the host's file system keeps it until then.
std::FILE* scratch_file() {
    const std::string path = scratch_path("scratch");
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (f)
        std::remove(path.c_str());
    return f;
}
