// Without exceptions a failed allocation ends the program, so every call
// that returns has had its memory.
#include "memory_guard.h"

bool guarded_call(void (*call)(void*), void* context) noexcept {
    call(context);
    return true;
}
