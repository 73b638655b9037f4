#include "line_reader.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

// Lines are split in the stream's buffer where the platform shows it, a line
// file's buffer then being the read block, standard input's the one it was
// given; elsewhere a line file that can seek is read by the same blocks and
// split here, and standard input and pipes go line by line, as they come. Either way
// nothing is taken from standard input beyond the last line read. An item
// is copied into line, and runs of whole lines go from where they lie:
// standard input's bytes are only read, a line file's may be joined there.
bool line_reader::start(std::FILE* f, bool own_file, unsigned long long most) {
    split chosen = split::by_line;
    if constexpr (tellit_platform::has_window)
        chosen = split::window;
    else if (own_file && std::ftell(f) == 0)
        chosen = split::block;
    // A line file goes by the read block: as its stream's buffer where the
    // platform shows that buffer, else read into it.
    if (own_file && chosen != split::by_line) {
        char* const buffer = block.get(front + read_block);
        if (buffer == nullptr)
            return false;
        if (chosen == split::window)
            std::setvbuf(f, buffer + front, _IOFBF, read_block);
    }
    in = f;
    own = own_file;
    how = chosen;
    pos = end = 0;
    left = most;
    return true;
}

void line_reader::stop() {
    if (in != nullptr && own)
        std::fclose(in);
    in = nullptr;
}

// Points p at the n > 0 bytes of the source not yet split, no more than it
// may still give; false at the end of the data or on a read error.
bool line_reader::unsplit(char*& p, std::size_t& n) {
    if (left == 0)
        return false;
    if (how == split::window) {
        if (!tellit_platform::window(in, p, n))
            return false;
    } else {
        if (pos == end) {
            // The libraries' reads go on past an error they met before, as
            // glibc's refill does (see window()).
            if (std::ferror(in))
                return false;
            pos = 0;
            end = tellit_platform::stream_read(block.data() + front, read_block, in);
            if (end == 0)
                return false;
        }
        p = block.data() + front + pos;
        n = end - pos;
    }
    if (n > left)
        n = static_cast<std::size_t>(left);
    return true;
}

void line_reader::take(std::size_t n) {
    if (how == split::window)
        tellit_platform::take(in, n);
    else
        pos += n;
    if (left != unbounded)
        left -= n;
}

// The library's read-a-line, given no more than the bytes the source may
// still give. It does not tell how many it took when a line holds a NUL: so
// where that counts, newlines are laid in line first. The line's own
// newline is the first one and the NUL follows it; a line without one ends
// with the NUL just before the first newline laid.
char* line_reader::gets_line() {
    if (left == unbounded)
        return tellit_platform::stream_gets(line, static_cast<int>(sizeof line), in);
    if (left == 0)
        return nullptr;
    const std::size_t size =
        static_cast<std::size_t>(std::min<unsigned long long>(sizeof line - 1, left)) + 1;
    std::memset(line, '\n', size);
    if (tellit_platform::stream_gets(line, static_cast<int>(size), in) == nullptr)
        return nullptr;
    std::size_t k = size - 1;
    if (const void* nl = std::memchr(line, '\n', size)) {
        const auto j = static_cast<std::size_t>(static_cast<const char*>(nl) - line);
        k = j + 1 < size && line[j + 1] == '\0' ? j + 1 : j - 1;
    }
    left -= k;
    return line;
}

// Splits the next line off the source into line. Returns the bytes taken, 0
// at the end of the data or on a read error, which drops a line begun.
std::size_t line_reader::split_line() {
    std::size_t n = 0;
    char* p = nullptr;
    std::size_t ahead = 0;
    while (n < sizeof line - 1) {
        if (!unsplit(p, ahead)) {
            if (std::ferror(in))
                n = 0;
            break;
        }
        std::size_t k = std::min(sizeof line - 1 - n, ahead);
        if (const void* nl = std::memchr(p, '\n', k))
            k = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
        std::memcpy(line + n, p, k);
        take(k);
        n += k;
        if (line[n - 1] == '\n')
            break;
    }
    line[n] = '\0';
    return n;
}

int line_reader::next(const char*& item, std::size_t& length) {
    item = line;
    std::size_t n;
    if (how == split::by_line) {
        if (gets_line() == nullptr)
            return std::ferror(in) ? -1 : 0;
        n = std::strlen(line);
    } else {
        n = split_line();
        if (n == 0)
            return std::ferror(in) ? -1 : 0;
    }
    // A NUL inside the line ends the item before any newline it keeps.
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    length = std::strlen(line);
    return 1;
}
