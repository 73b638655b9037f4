// Scratch files of the unit tests. One source file for each kind of host
// (scratch_temporary.cpp, scratch_wasi.cpp), chosen by the build.
#pragma once

#include <cstdio>
#include <string>

// A path that no other file or run has, beginning with stem, where the host
// keeps scratch files.
std::string scratch_path(const std::string& stem);

// An empty file open for reading and writing, removed by the time it is
// closed or the program ends, as std::tmpfile() gives; null when none can be
// made.
std::FILE* scratch_file();
