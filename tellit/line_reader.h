// Standard input or a line file, split into line items: at most 999 bytes
// through the first newline, as the standard read-a-line takes them.
#pragma once

#include "blocks.h"
#include "line_scan.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

class line_reader {
  public:
    // No bound on the bytes a source gives.
    static constexpr unsigned long long unbounded = std::numeric_limits<unsigned long long>::max();
    // The bytes a line file is read by: as large as the output's buffer
    // takes (its hex digits twice as many), so that reads and writes both
    // go by the fewest calls. The tests derive their block edges from it.
    static constexpr std::size_t read_block = std::size_t{128} << 10;
    // Makes f the source. own_file: a line file the run opened, which may be
    // read ahead; from standard input nothing is taken beyond the last line
    // read. The source ends after most bytes (or unbounded), as at the end
    // of its data. False when the read block cannot be had; f then is not
    // the source.
    bool start(std::FILE* f, bool own_file, unsigned long long most);
    // Points item at the next line, without its newline, valid until the
    // next call. Returns 1 for a line, 0 at the end of the data, -1 on a read
    // error, which drops a line begun.
    // length is the item's, up to its first NUL.
    int next(const char*& item, std::size_t& length);
    // Ends the source: a line file is closed, standard input stays open.
    void stop();
    // Points p at the n > 0 bytes of the source not yet split, reading
    // more when none are held, no more than it may still give; false at the
    // end of the data, on a read error, and where the lines go by the
    // library's read-a-line. skip(k) then takes the first k of them as
    // read, whole lines that went out as a run.
    bool held(char*& p, std::size_t& n) { return how != split::by_line && unsplit(p, n); }
    void skip(std::size_t k) { take(k); }
    // Where the bytes at p that held() showed are the reader's own, a line
    // file's read block, which a run may change where it lies: the bytes
    // before p that are free as well, those of the lines already taken and
    // at least a line's room ahead of the block. Else (standard input,
    // whose buffer is the process's) 0.
    std::size_t free_before(const char* p) const {
        return own && how != split::by_line ? static_cast<std::size_t>(p - block.data()) : 0;
    }

  private:
    enum class split { window, block, by_line };
    bool unsplit(char*& p, std::size_t& n);
    void take(std::size_t n);
    std::size_t split_line();
    char* gets_line();

    std::FILE* in = nullptr;
    bool own = false;
    split how = split::by_line;
    std::size_t pos = 0; // split::block: the bytes of block not yet taken
    std::size_t end = 0;
    unsigned long long left = unbounded; // the bytes the source may still give
    char line[tellit_platform::item_bytes + 1] = {};
    // A line file's stream buffer, or its read block, from the first source
    // that needs one: a run without a line file allocates none. The bytes
    // are read after room for an item and its space, on a cache line, so
    // that the item path's last item can go out just before a run's lines
    // (see free_before).
    static constexpr std::size_t front = 1024;
    tellit::aligned_block block;
};
