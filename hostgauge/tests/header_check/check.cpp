// The generated header, compiled as C++.
#include <bit>
#include <limits>
#include <type_traits>

#include "checks.h"

CHECK(ARCH_FLOATS_ARE_IEEE == (std::numeric_limits<float>::is_iec559 ? 1 : 0));
CHECK(!ARCH_FLOATS_ARE_IEEE || (std::numeric_limits<float>::digits == ARCH_FLOAT_MANTISSA_BITS &&
                                std::numeric_limits<double>::digits == ARCH_DOUBLE_MANTISSA_BITS));
CHECK(ARCH_IS_BIG_ENDIAN == (std::endian::native == std::endian::big ? 1 : 0));

static_assert(std::is_same_v<decltype(ARCH_MAX_UINT), unsigned int>);
static_assert(std::is_same_v<decltype(ARCH_MAX_ULONG), unsigned long>);
CHECK(ARCH_MAX_UINT == std::numeric_limits<unsigned int>::max());
CHECK(ARCH_MAX_ULONG == std::numeric_limits<unsigned long>::max());
CHECK(ARCH_MAX_UCHAR == std::numeric_limits<unsigned char>::max());
CHECK(ARCH_MAX_USHORT == std::numeric_limits<unsigned short>::max());

// C++20 defines right shifts of negative values as arithmetic and integer
// division as truncating.
CHECK(ARCH_ARITH_RSHIFT == 2);
CHECK(ARCH_DIV_NEG_POS_TRUNCATES == 1);

int hostgauge_header_checked_as_cxx() { return ARCH_CACHE2_SIZE; }
