// Replaces the global operator new and delete; a file of its own, so that no
// compiler sees a caller's new and this delete's free together.
#include "failing_new.h"

#include <cstdlib>
#include <new>

long allocations_left = -1;
bool every_one_after = false;

void* operator new(std::size_t size) {
    if (allocations_left >= 0 && allocations_left-- == 0) {
        for (;;) {
            const std::new_handler handler = std::get_new_handler();
            if (!handler)
                throw std::bad_alloc();
            handler();
            if (!every_one_after)
                break;
        }
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

bool allocations_can_fail() {
    allocations_left = 0;
    try {
        // Through a volatile, so that no compiler pairs this delete's free
        // with the new.
        void* volatile p = ::operator new(1);
        ::operator delete(p);
    } catch (const std::bad_alloc&) {
    }
    const bool failed = allocations_left < 0;
    allocations_left = -1;
    return failed;
}
