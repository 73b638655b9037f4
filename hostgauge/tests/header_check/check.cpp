// The generated header, compiled as C++ (C++11 or later; the checks that
// rest on C++20 guarantees need C++20).
#include "checks.h"

#ifndef CHECK_SKIPPED
#include <limits>
#include <type_traits>
#if __cplusplus >= 202002L
#include <bit>
#endif

CHECK(ARCH_FLOATS_ARE_IEEE == (std::numeric_limits<float>::is_iec559 ? 1 : 0));
CHECK(!ARCH_FLOATS_ARE_IEEE || (std::numeric_limits<float>::digits == ARCH_FLOAT_MANTISSA_BITS &&
                                std::numeric_limits<double>::digits == ARCH_DOUBLE_MANTISSA_BITS));

CHECK((std::is_same<decltype(ARCH_MAX_UINT), unsigned int>::value));
CHECK((std::is_same<decltype(ARCH_MAX_ULONG), unsigned long>::value));
CHECK(ARCH_MAX_UINT == std::numeric_limits<unsigned int>::max());
CHECK(ARCH_MAX_ULONG == std::numeric_limits<unsigned long>::max());
CHECK(ARCH_MAX_UCHAR == std::numeric_limits<unsigned char>::max());
CHECK(ARCH_MAX_USHORT == std::numeric_limits<unsigned short>::max());

// C++11 defines integer division as truncating; C++20 right shifts of
// negative values as arithmetic.
CHECK(ARCH_DIV_NEG_POS_TRUNCATES == 1);
#if __cplusplus >= 202002L
CHECK(ARCH_IS_BIG_ENDIAN == (std::endian::native == std::endian::big ? 1 : 0));
CHECK(ARCH_ARITH_RSHIFT == 2);
#endif
#endif

int hostgauge_header_checked_as_cxx() { return ARCH_SIZEOF_DOUBLE; }
