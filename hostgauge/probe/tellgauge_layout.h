/* The architecture header's layout, for C and C++: hostgauge writes its
   header from it, the probe records from it and archheader writes from the
   records. Installed beside the probe, which includes it. */
#ifndef TELLGAUGE_LAYOUT_H
#define TELLGAUGE_LAYOUT_H

#include <stddef.h>

#define TELLGAUGE_FIRST_LINE "/* Parameters derived from machine and compiler architecture */"

/* Base-2 logarithm of the sizes 1, 2, 4, 8 and 16; 0 for every other size. */
#define TELLGAUGE_LOG2S {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4}

/* All-ones digits of the unsigned maxima: a type of N bytes takes the last
   2 * N, so types of 1 to 8 bytes. */
#define TELLGAUGE_FF_STR "ffffffffffffffff"

/* The alignment probe: a char, then the type measured. */
struct tellgauge_after_short { char c; short t; };
struct tellgauge_after_int { char c; int t; };
struct tellgauge_after_long { char c; long t; };
struct tellgauge_after_ptr { char c; char *t; };
struct tellgauge_after_float { char c; float t; };
struct tellgauge_after_double { char c; double t; };
#define TELLGAUGE_ALIGN_OF(type) ((int)offsetof(struct tellgauge_after_##type, t))

/* The IEEE test: the three floats and the single-precision patterns IEEE 754
   stores for them, all three to match. */
#define TELLGAUGE_IEEE_FLOATS {0.0f, 1.0f, -1.0f}
#define TELLGAUGE_IEEE_BITS {0x00000000u, 0x3F800000u, 0xBF800000u}
#define TELLGAUGE_MANTISSA_FLOAT(ieee) ((ieee) ? 24 : 15)
#define TELLGAUGE_MANTISSA_DOUBLE(ieee) ((ieee) ? 53 : 47)

/* The shift classification, from the first operand (a long holding -1)
   shifted right by 1 and 2 and the second (an int holding -1) likewise. */
#define TELLGAUGE_ARITH_RSHIFT(first1, first2, second1, second2) \
    ((first2) != -1 || (second1) != -1 || (second2) != -1 ? 0 : (first1) != -1 ? 1 : 2)
/* The division probe on the second operand. */
#define TELLGAUGE_DIV_TRUNCATES(dividend) ((dividend) / 2 == 0 ? 1 : 0)

/* The rows, in the header's order:
     TELLGAUGE_ROW(section, name, kind, form, value, text)
   section  the title of the banner before the row, or 0;
   kind     compiled: fixed by the compiler; the probe records value;
            machine:  hostgauge's run decides it; the probe records value,
                      the compiler's constant for the same operation;
            bytes:    read from the bytes the build stores (byte order, the
                      IEEE test); the probe records those bytes;
            fixed:    text, the same on every build;
            run:      known only where the program runs;
   form     what the value may be (archheader checks it): align, size, log2
            (value is the size; the header gets its log2s entry),
            float_bits, double_bits, max (value is the type's size; the
            header gets its digit expression), fixed, cache, bit, rshift;
   value    for compiled and machine rows, an integer constant expression in
            C and C++; else 0;
   text     the type of a max row, the text of a fixed row; else 0. */
#define TELLGAUGE_LAYOUT(ROW) \
    ROW("Scalar alignments", ARCH_ALIGN_SHORT_MOD, compiled, align, TELLGAUGE_ALIGN_OF(short), 0) \
    ROW(0, ARCH_ALIGN_INT_MOD, compiled, align, TELLGAUGE_ALIGN_OF(int), 0) \
    ROW(0, ARCH_ALIGN_LONG_MOD, compiled, align, TELLGAUGE_ALIGN_OF(long), 0) \
    ROW(0, ARCH_ALIGN_PTR_MOD, compiled, align, TELLGAUGE_ALIGN_OF(ptr), 0) \
    ROW(0, ARCH_ALIGN_FLOAT_MOD, compiled, align, TELLGAUGE_ALIGN_OF(float), 0) \
    ROW(0, ARCH_ALIGN_DOUBLE_MOD, compiled, align, TELLGAUGE_ALIGN_OF(double), 0) \
    ROW("Scalar sizes", ARCH_LOG2_SIZEOF_SHORT, compiled, log2, sizeof(short), 0) \
    ROW(0, ARCH_LOG2_SIZEOF_INT, compiled, log2, sizeof(int), 0) \
    ROW(0, ARCH_LOG2_SIZEOF_LONG, compiled, log2, sizeof(long), 0) \
    ROW(0, ARCH_SIZEOF_PTR, compiled, size, sizeof(char *), 0) \
    ROW(0, ARCH_SIZEOF_FLOAT, compiled, size, sizeof(float), 0) \
    ROW(0, ARCH_SIZEOF_DOUBLE, compiled, size, sizeof(double), 0) \
    ROW(0, ARCH_FLOAT_MANTISSA_BITS, bytes, float_bits, 0, 0) \
    ROW(0, ARCH_DOUBLE_MANTISSA_BITS, bytes, double_bits, 0, 0) \
    ROW("Unsigned max values", ARCH_MAX_UCHAR, compiled, max, sizeof(unsigned char), "unsigned char") \
    ROW(0, ARCH_MAX_USHORT, compiled, max, sizeof(unsigned short), "unsigned short") \
    ROW(0, ARCH_MAX_UINT, fixed, fixed, 0, "((unsigned int)~0 + (unsigned int)0)") \
    ROW(0, ARCH_MAX_ULONG, fixed, fixed, 0, "((unsigned long)~0L + (unsigned long)0)") \
    ROW("Cache sizes", ARCH_CACHE1_SIZE, run, cache, 0, 0) \
    ROW(0, ARCH_CACHE2_SIZE, run, cache, 0, 0) \
    ROW("Miscellaneous", ARCH_IS_BIG_ENDIAN, bytes, bit, 0, 0) \
    ROW(0, ARCH_PTRS_ARE_SIGNED, run, bit, 0, 0) \
    ROW(0, ARCH_FLOATS_ARE_IEEE, bytes, bit, 0, 0) \
    ROW(0, ARCH_ARITH_RSHIFT, machine, rshift, TELLGAUGE_ARITH_RSHIFT(-1L >> 1, -1L >> 2, -1 >> 1, -1 >> 2), 0) \
    ROW(0, ARCH_CAN_SHIFT_FULL_LONG, run, bit, 0, 0) \
    ROW(0, ARCH_DIV_NEG_POS_TRUNCATES, machine, bit, TELLGAUGE_DIV_TRUNCATES(-1), 0)

/* The probe's records: after the first line, the line end of the target's
   text streams, then one line per compiled and machine row, its name, a
   space and its value in three decimal digits, then the last line; a NUL
   follows each text (the first line, the line end, each name and the last
   line). Before the first line lie the bytes of the constants: an int
   holding 1 and the three floats of the IEEE test, each at the start of a
   block of TELLGAUGE_BYTES_BLOCK bytes. */
#define TELLGAUGE_RECORDS_BEGIN "tellgauge probe records 2\n"
#define TELLGAUGE_RECORDS_END "tellgauge probe records end\n"
#define TELLGAUGE_EOL_LF "eol lf\n"
#define TELLGAUGE_EOL_CRLF "eol crlf\n"
#define TELLGAUGE_BYTES_BLOCK 16
#define TELLGAUGE_BYTES_BLOCKS 4

#endif
