/* Static checks of a generated arch.h against what the compiler compiling
   this file knows of its own target (sizes, alignments, limits, and byte
   order from its predefined macros), so that a header from a hostgauge of
   another machine or another set of layout flags fails to compile, with a
   message naming the ARCH_ line. Nothing is run. Shared by the C and the C++
   check, and installed for every build system. TELLGAUGE_ARCH_H, when
   defined, is the header to check, as a quoted path. */
#ifndef HOSTGAUGE_HEADER_CHECKS_H
#define HOSTGAUGE_HEADER_CHECKS_H

#include <float.h>
#include <limits.h>
#include <stddef.h>

#ifdef TELLGAUGE_ARCH_H
#include TELLGAUGE_ARCH_H
#else
#include "arch.h"
#endif

/* A failure names the ARCH_ line that this compiler disagrees with. Static
   assertions came with C11 and C++11: an older language level compiles no
   check and says so, rather than failing a build that is otherwise sound. */
#define CHECK_DISAGREES "the architecture header disagrees with this compiler: "
#if defined(__cplusplus) && __cplusplus >= 201103L
#define CHECK(cond) static_assert(cond, CHECK_DISAGREES #cond)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define CHECK(cond) _Static_assert(cond, CHECK_DISAGREES #cond)
#else
#define CHECK_SKIPPED 1
#define CHECK(cond) struct check_skipped
#ifdef __cplusplus
#pragma message("tellgauge: the architecture header is not checked: its check needs C++11 or later")
#else
#pragma message("tellgauge: the architecture header is not checked: its check needs C11 or later")
#endif
#endif

/* The table lookup the header's logarithms come from: 0 off the powers of two. */
#define LOG2S(n) ((n) == 1 ? 0 : (n) == 2 ? 1 : (n) == 4 ? 2 : (n) == 8 ? 3 : (n) == 16 ? 4 : 0)

struct after_short { char c; short t; };
struct after_int { char c; int t; };
struct after_long { char c; long t; };
struct after_ptr { char c; char* t; };
struct after_float { char c; float t; };
struct after_double { char c; double t; };

CHECK(ARCH_ALIGN_SHORT_MOD == offsetof(struct after_short, t));
CHECK(ARCH_ALIGN_INT_MOD == offsetof(struct after_int, t));
CHECK(ARCH_ALIGN_LONG_MOD == offsetof(struct after_long, t));
CHECK(ARCH_ALIGN_PTR_MOD == offsetof(struct after_ptr, t));
CHECK(ARCH_ALIGN_FLOAT_MOD == offsetof(struct after_float, t));
CHECK(ARCH_ALIGN_DOUBLE_MOD == offsetof(struct after_double, t));

CHECK(ARCH_LOG2_SIZEOF_SHORT == LOG2S(sizeof(short)));
CHECK(ARCH_LOG2_SIZEOF_INT == LOG2S(sizeof(int)));
CHECK(ARCH_LOG2_SIZEOF_LONG == LOG2S(sizeof(long)));
CHECK(ARCH_SIZEOF_PTR == sizeof(char*));
CHECK(ARCH_SIZEOF_FLOAT == sizeof(float));
CHECK(ARCH_SIZEOF_DOUBLE == sizeof(double));

CHECK(ARCH_FLOATS_ARE_IEEE == 0 || ARCH_FLOATS_ARE_IEEE == 1);
CHECK(ARCH_FLOAT_MANTISSA_BITS == (ARCH_FLOATS_ARE_IEEE ? 24 : 15));
CHECK(ARCH_DOUBLE_MANTISSA_BITS == (ARCH_FLOATS_ARE_IEEE ? 53 : 47));
CHECK(!ARCH_FLOATS_ARE_IEEE || (FLT_MANT_DIG == 24 && DBL_MANT_DIG == 53));

CHECK(ARCH_MAX_UCHAR == UCHAR_MAX);
CHECK(ARCH_MAX_USHORT == USHRT_MAX);
CHECK(ARCH_MAX_UINT == UINT_MAX);
CHECK(ARCH_MAX_ULONG == ULONG_MAX);

/* A header from the compile-only probe may leave the four values that only a
   run shows undefined (a comment line says so): a use of one then fails to
   compile, naming it, and there is nothing to check here. */
#ifdef ARCH_CACHE1_SIZE
CHECK(ARCH_CACHE1_SIZE >= 512 && ARCH_CACHE1_SIZE <= 1048576);
CHECK((ARCH_CACHE1_SIZE & (ARCH_CACHE1_SIZE - 1)) == 0);
#endif
#ifdef ARCH_CACHE2_SIZE
CHECK(ARCH_CACHE2_SIZE >= 512 && ARCH_CACHE2_SIZE <= 1048576);
CHECK((ARCH_CACHE2_SIZE & (ARCH_CACHE2_SIZE - 1)) == 0);
#endif
#if defined(ARCH_CACHE1_SIZE) && defined(ARCH_CACHE2_SIZE)
CHECK(ARCH_CACHE2_SIZE >= ARCH_CACHE1_SIZE);
#endif

#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__)
CHECK(ARCH_IS_BIG_ENDIAN == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__));
#else
CHECK(ARCH_IS_BIG_ENDIAN == 0 || ARCH_IS_BIG_ENDIAN == 1);
#endif

/* The shift classification and the division as this compiler evaluates them. */
CHECK(ARCH_ARITH_RSHIFT == ((-1L >> 2) != -1 || (-1 >> 1) != -1 || (-1 >> 2) != -1 ? 0
                            : (-1L >> 1) != -1                                  ? 1
                                                                                : 2));
CHECK(ARCH_DIV_NEG_POS_TRUNCATES == (-1 / 2 == 0));

/* What pointers into no object compare as is the build's business. */
#ifdef ARCH_PTRS_ARE_SIGNED
CHECK(ARCH_PTRS_ARE_SIGNED == 0 || ARCH_PTRS_ARE_SIGNED == 1);
#endif

/* x86 and AArch64 shift instructions take the count modulo the operand
   width, so a shift by the full width leaves the operand as it was. */
#if !defined(ARCH_CAN_SHIFT_FULL_LONG)
#elif defined(__i386__) || defined(__x86_64__) || defined(__aarch64__)
CHECK(ARCH_CAN_SHIFT_FULL_LONG == 0);
#else
CHECK(ARCH_CAN_SHIFT_FULL_LONG == 0 || ARCH_CAN_SHIFT_FULL_LONG == 1);
#endif

#endif
