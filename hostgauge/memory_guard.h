// Runs a piece of the header output so that an allocation failing inside it
// is a result, not the end of the run. One source file for each kind of C++
// runtime: memory_guard_caught.cpp where exceptions are thrown,
// memory_guard_none.cpp where they are off (WebAssembly), and there an
// allocation that fails ends the program.
#pragma once

#include <type_traits>

// Calls call(context); false when it ran out of memory.
bool guarded_call(void (*call)(void*), void* context) noexcept;

// Calls f(); false when it ran out of memory.
template <class F> bool guarded(F&& f) noexcept {
    using job = std::remove_reference_t<F>;
    return guarded_call([](void* p) { (*static_cast<job*>(p))(); }, &f);
}
