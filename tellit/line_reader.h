// Standard input or a line file, split into line items: at most 999 bytes
// through the first newline, as the standard read-a-line takes them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

class line_reader {
  public:
    // No bound on the bytes a source gives.
    static constexpr unsigned long long unbounded = std::numeric_limits<unsigned long long>::max();
    // Makes f the source. own_file: a line file the run opened, which may be
    // read ahead; from standard input nothing is taken beyond the last line
    // read. The source ends after most bytes (or unbounded), as at the end
    // of its data.
    void start(std::FILE* f, bool own_file, unsigned long long most);
    // Points item at the next line, without its newline, valid until the
    // next call. Returns 1 for a line, 0 at the end of the data, -1 on a read
    // error, which drops a line begun.
    // length is the item's, up to its first NUL.
    int next(const char*& item, std::size_t& length);
    // Ends the source: a line file is closed, standard input stays open.
    void stop();
    // Whole lines that lie next in the source's buffer, each of which next()
    // would give as one item that is no option: its newline within an item's
    // length, its first byte no dash. whole_lines() points p at the n > 0
    // bytes of as many as fit in most bytes, newlines included, none holding
    // a NUL, and is false where the next line is not such; skip(k) then
    // takes the first k of those bytes. next() takes any other line.
    bool whole_lines(const char*& p, std::size_t& n, std::size_t most);
    void skip(std::size_t k) { take(k); }
    // Takes such lines one by one, NULs and all, and hands each to
    // use(p, n), n its length less the newline that ends it (the item ends
    // at its first NUL), until one is not such or use returns false, which
    // this returns then.
    template <class Use> bool each_whole_line(Use&& use);
    // Gives standard input back the newline of the last line cut out of its
    // buffer; at the end of the run, when no item is in use.
    void put_back();

  private:
    enum class split { window, block, by_line };
    bool unsplit(const char*& p, std::size_t& n);
    void take(std::size_t n);
    std::size_t split_line();
    bool cut_in_place(const char*& item, std::size_t& length);
    char* gets_line();

    std::FILE* in = nullptr;
    bool own = false;
    bool in_place = false; // items are cut out where the bytes lie
    char* cut = nullptr;   // the last cut item's end, its newline until then
    split how = split::by_line;
    std::size_t pos = 0; // split::block: the bytes of block not yet taken
    std::size_t end = 0;
    unsigned long long left = unbounded; // the bytes the source may still give
    char line[1000] = {};
    char block[65536]; // a line file's stream buffer, or its read block
};

template <class Use> bool line_reader::each_whole_line(Use&& use) {
    put_back();
    const char* p = nullptr;
    std::size_t held = 0;
    if (!in_place || !unsplit(p, held))
        return true;
    const char* const last = p + held;
    const char* const start = p;
    bool ok = true;
    while (ok && p != last && *p != '-') {
        const auto most = static_cast<std::size_t>(last - p);
        const void* nl = std::memchr(p, '\n', most < sizeof line - 1 ? most : sizeof line - 1);
        if (nl == nullptr)
            break;
        const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        ok = use(p, n);
        p += n + 1;
    }
    // Nothing reads the source meanwhile: the lines used are taken at once.
    take(static_cast<std::size_t>(p - start));
    return ok;
}
