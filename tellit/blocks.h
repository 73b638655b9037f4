// The run's large buffers, each allocated when first needed and starting on
// a cache line: vector loads that cross lines took a hex copy of 64 MiB 14 %
// longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tellit {

class aligned_block {
  public:
    aligned_block() = default;
    ~aligned_block() { std::free(raw); }
    aligned_block(const aligned_block&) = delete;
    aligned_block& operator=(const aligned_block&) = delete;

    // n bytes, the same ones for every call (n the same too); null when they
    // cannot be had.
    char* get(std::size_t n) {
        if (raw == nullptr && (raw = static_cast<char*>(std::malloc(n + line - 1))) != nullptr)
            at = raw + (line - reinterpret_cast<std::uintptr_t>(raw) % line) % line;
        return at;
    }
    // What get() gave.
    char* data() const { return at; }

  private:
    static constexpr std::size_t line = 64;
    char* raw = nullptr;
    char* at = nullptr;
};

} // namespace tellit
