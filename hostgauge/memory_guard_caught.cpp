/*
 * Turns std::bad_alloc from the callback into false; any other exception terminates.
 */
#include "memory_guard.h"

#include <new>

bool guarded_call(void (*call)(void*), void* context) noexcept {
    try {
        call(context);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
