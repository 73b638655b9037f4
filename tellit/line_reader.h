// Standard input or a line file, split into line items: at most 999 bytes
// through the first newline, as the standard read-a-line takes them.
#pragma once

#include <cstddef>
#include <cstdio>

class line_reader {
  public:
    // Makes f the source. own_file: a line file the run opened, which may be
    // read ahead; from standard input nothing is taken beyond the last line
    // read.
    void start(std::FILE* f, bool own_file);
    // Points item at the next line, without its newline, valid until the
    // next call. Returns 1 for a line, 0 at the end of the data, -1 on a read
    // error, which drops a line begun.
    int next(const char*& item);
    // Ends the source: a line file is closed, standard input stays open.
    void stop();

  private:
    enum class split { window, block, by_line };
    bool unsplit(const char*& p, std::size_t& n);
    void take(std::size_t n);
    std::size_t split_line();
    bool cut_in_place(const char*& item);

    std::FILE* in = nullptr;
    bool own = false;
    bool in_place = false; // the bytes lie in block: items are cut out there
    split how = split::by_line;
    std::size_t pos = 0; // split::block: the bytes of block not yet taken
    std::size_t end = 0;
    char line[1000] = {};
    char block[65536]; // a line file's stream buffer, or its read block
};
