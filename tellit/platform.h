// The little that tellit takes from its platform beyond the standard streams,
// for the hot paths alone. Each piece says when the platform has nothing
// better to offer, and the caller then goes through the streams.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

// glibc's stream forms, unless the build asks for the portable stream path
// (TELLGAUGE_PORTABLE_STREAMS), which other C libraries take.
#if defined(__GLIBC__) && !defined(TELLIT_PORTABLE_STREAMS)
#define TELLIT_GLIBC_STREAMS 1
#else
#define TELLIT_GLIBC_STREAMS 0
#endif

#if TELLIT_GLIBC_STREAMS
#include <unistd.h>
#endif

namespace tellit_platform {

// The run is single-threaded and owns the streams it uses, so where glibc
// offers forms that skip the stream lock they are used; elsewhere the
// standard forms do the same.
#if TELLIT_GLIBC_STREAMS
inline int stream_putc(int c, std::FILE* f) { return putc_unlocked(c, f); }
inline std::size_t stream_write(const char* p, std::size_t n, std::FILE* f) {
    return fwrite_unlocked(p, 1, n, f);
}
inline char* stream_gets(char* buf, int n, std::FILE* f) { return fgets_unlocked(buf, n, f); }
inline std::size_t stream_read(char* p, std::size_t n, std::FILE* f) {
    return fread_unlocked(p, 1, n, f);
}
#else
inline int stream_putc(int c, std::FILE* f) { return std::fputc(c, f); }
inline std::size_t stream_write(const char* p, std::size_t n, std::FILE* f) {
    return std::fwrite(p, 1, n, f);
}
inline char* stream_gets(char* buf, int n, std::FILE* f) { return std::fgets(buf, n, f); }
inline std::size_t stream_read(char* p, std::size_t n, std::FILE* f) {
    return std::fread(p, 1, n, f);
}
#endif

// Puts the n bytes at p into f's buffer when they fit in the room it has
// for writing, as the glibc putc macro does for one byte, and says whether
// they did; the caller writes them through the stream when not. A stream that
// is not writing, or that is line-buffered or unbuffered, shows no room.
#if TELLIT_GLIBC_STREAMS
inline bool put_in_buffer(const char* p, std::size_t n, std::FILE* f) {
    if (f->_IO_write_ptr >= f->_IO_write_end ||
        static_cast<std::size_t>(f->_IO_write_end - f->_IO_write_ptr) < n)
        return false;
    std::memcpy(f->_IO_write_ptr, p, n);
    f->_IO_write_ptr += n;
    return true;
}
#else
inline bool put_in_buffer(const char*, std::size_t, std::FILE*) { return false; }
#endif

// Points p at the n > 0 bytes of room that f's buffer has for writing, as
// put_in_buffer() would fill it; false where it shows none (see there).
// filled(f, k) then takes the first k of them as written.
#if TELLIT_GLIBC_STREAMS
inline bool write_room(std::FILE* f, char*& p, std::size_t& n) {
    if (f->_IO_write_ptr >= f->_IO_write_end)
        return false;
    p = f->_IO_write_ptr;
    n = static_cast<std::size_t>(f->_IO_write_end - f->_IO_write_ptr);
    return true;
}
inline void filled(std::FILE* f, std::size_t k) { f->_IO_write_ptr += k; }
#else
inline bool write_room(std::FILE*, char*&, std::size_t&) { return false; }
inline void filled(std::FILE*, std::size_t) {}
#endif

// Whether window() can show a stream's read-ahead. glibc's stream layout is
// public (its getc macro reads it), so lines can be split in the stream's
// own buffer: nothing is read ahead of the stream, whatever reads it next.
#if TELLIT_GLIBC_STREAMS
constexpr bool has_window = true;
#else
constexpr bool has_window = false;
#endif

// Points p at the n bytes that f holds ahead of its position, n > 0, reading
// more when none are held. Returns false at the end of the data or on a read
// error (ferror tells which), and always where has_window is false; a stream
// in error reads no more. take(f, k) then takes the first k of them as read.
#if TELLIT_GLIBC_STREAMS
inline bool window(std::FILE* f, char*& p, std::size_t& n) {
    if (f->_IO_read_ptr >= f->_IO_read_end) {
        // glibc's refill reads on past an error it met before, so a caller
        // that asks again after a failed refill would get the bytes after it.
        if (ferror_unlocked(f) != 0)
            return false;
        // The refill hands out the first new byte; it is put back at once.
        if (getc_unlocked(f) == EOF)
            return false;
        --f->_IO_read_ptr;
    }
    p = f->_IO_read_ptr;
    n = static_cast<std::size_t>(f->_IO_read_end - f->_IO_read_ptr);
    return true;
}
inline void take(std::FILE* f, std::size_t k) { f->_IO_read_ptr += k; }
#else
inline bool window(std::FILE*, char*&, std::size_t&) { return false; }
inline void take(std::FILE*, std::size_t) {}
#endif

// Points p at the n bytes that f's buffer holds written but not yet sent
// to its file, and drop_unwritten(f) then takes them as sent: a caller that
// sends them itself, ahead of bytes of its own, spares a write. n is 0
// where the platform does not show them.
#if TELLIT_GLIBC_STREAMS
inline void unwritten(std::FILE* f, const char*& p, std::size_t& n) {
    p = f->_IO_write_base;
    n = f->_IO_write_ptr > f->_IO_write_base
            ? static_cast<std::size_t>(f->_IO_write_ptr - f->_IO_write_base)
            : 0;
}
inline void drop_unwritten(std::FILE* f) { f->_IO_write_ptr = f->_IO_write_base; }
#else
inline void unwritten(std::FILE*, const char*& p, std::size_t& n) {
    p = nullptr;
    n = 0;
}
inline void drop_unwritten(std::FILE*) {}
#endif

// Writes the n bytes at p to f's file below the stream, f flushed already,
// and says whether all went; where has_write_below is false it writes
// nothing. A glibc stream that has not seeked keeps no position of its own:
// its later writes, and ftell, go on after these bytes.
#if TELLIT_GLIBC_STREAMS
constexpr bool has_write_below = true;
inline bool write_below(const char* p, std::size_t n, std::FILE* f) {
    const int fd = fileno_unlocked(f);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}
#else
constexpr bool has_write_below = false;
inline bool write_below(const char*, std::size_t, std::FILE*) { return false; }
#endif

} // namespace tellit_platform
