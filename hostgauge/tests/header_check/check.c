/* The generated header, compiled as C. */
#include "checks.h"

#if defined(__STDC_IEC_559__)
CHECK(ARCH_FLOATS_ARE_IEEE == 1);
#endif

/* An object file needs something in it. */
int hostgauge_header_checked_as_c(void) { return ARCH_SIZEOF_PTR; }
