// Scratch files in the host's temporary directory.
#include "scratch.h"

#include <filesystem>
#include <random>

std::string scratch_path(const std::string& stem) {
    return (std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(std::random_device{}())))
        .string();
}

std::FILE* scratch_file() { return std::tmpfile(); }
