/* The architecture header without running the target: compile this file
   with the target's C compiler (C99 or later; a C++ compiler takes it too)
   and the build's own flags, -c only, with tellgauge_layout.h beside it, and
   give the object to archheader. Every value the compiler fixes is a constant expression here,
   left in the object as text records in one constant structure of plain
   bytes, so that the reader finds them in any object format and byte order.
   Where C has no constant expression (the byte order, the float format),
   the structure holds the stored bytes of known constants instead, and
   archheader reads the answer from them. The values that only a run shows
   (the cache sizes, the full-width shift, the pointer order) are not here. */
#include "tellgauge_layout.h"

/* A text with its NUL, which the reader drops: C++ wants the room. */
#define TELLGAUGE_TEXT(name, literal) char name[sizeof literal];

/* A value in three decimal digits and the line's end. */
#define TELLGAUGE_DIGITS(v) \
    {(char)('0' + (v) / 100 % 10), (char)('0' + (v) / 10 % 10), (char)('0' + (v) % 10), '\n'}

/* The members and initializers of one row: recorded rows only. */
#define TELLGAUGE_MEMBERS(section, name, kind, form, value, text) \
    TELLGAUGE_MEMBERS_##kind(name)
#define TELLGAUGE_MEMBERS_compiled(name) \
    TELLGAUGE_TEXT(name##_name, #name " ") char name##_value[4];
#define TELLGAUGE_MEMBERS_machine TELLGAUGE_MEMBERS_compiled
#define TELLGAUGE_MEMBERS_bytes(name)
#define TELLGAUGE_MEMBERS_fixed(name)
#define TELLGAUGE_MEMBERS_run(name)

#define TELLGAUGE_INIT(section, name, kind, form, value, text) TELLGAUGE_INIT_##kind(name, value)
#define TELLGAUGE_INIT_compiled(name, value) #name " ", TELLGAUGE_DIGITS(value),
#define TELLGAUGE_INIT_machine TELLGAUGE_INIT_compiled
#define TELLGAUGE_INIT_bytes(name, value)
#define TELLGAUGE_INIT_fixed(name, value)
#define TELLGAUGE_INIT_run(name, value)

/* A Windows program writes its header as a text stream. */
#if defined(_WIN32)
#define TELLGAUGE_EOL TELLGAUGE_EOL_CRLF
#else
#define TELLGAUGE_EOL TELLGAUGE_EOL_LF
#endif

/* Each constant at the start of a block of its own; the blocks come first,
   so no padding lies between them and the text. */
union tellgauge_int_block {
    int value;
    unsigned char bytes[TELLGAUGE_BYTES_BLOCK];
};
union tellgauge_float_block {
    float value;
    unsigned char bytes[TELLGAUGE_BYTES_BLOCK];
};

struct tellgauge_probe_records {
    union tellgauge_int_block one;
    union tellgauge_float_block floats[TELLGAUGE_BYTES_BLOCKS - 1];
    TELLGAUGE_TEXT(begin, TELLGAUGE_RECORDS_BEGIN)
    TELLGAUGE_TEXT(eol, TELLGAUGE_EOL)
    TELLGAUGE_LAYOUT(TELLGAUGE_MEMBERS)
    TELLGAUGE_TEXT(end, TELLGAUGE_RECORDS_END)
};

/* A declaration first, so that the definition with external linkage draws
   no warning; external, so that every compiler keeps it. */
extern const struct tellgauge_probe_records tellgauge_probe_records;
const struct tellgauge_probe_records tellgauge_probe_records = {
    {1},
    {{0.0f}, {1.0f}, {-1.0f}},
    TELLGAUGE_RECORDS_BEGIN,
    TELLGAUGE_EOL,
    TELLGAUGE_LAYOUT(TELLGAUGE_INIT)
    TELLGAUGE_RECORDS_END};
