// The run-time library's heap, under its own names in namespace crt so that
// tests can make any allocation fail.
#pragma once

#include <cstddef>

namespace crt {

void* malloc(std::size_t bytes);
void* calloc(std::size_t count, std::size_t bytes);
void* realloc(void* block, std::size_t bytes);
void free(void* block);

// A heap block of chars, given back when its owner goes; null until one is
// had.
class Block {
public:
    Block() = default;
    explicit Block(std::size_t bytes) { allocate(bytes); }
    ~Block() { free(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // False, with no block, when the heap has none of that size.
    bool allocate(std::size_t count) {
        free(bytes);
        bytes = static_cast<char*>(malloc(count));
        return bytes != nullptr;
    }
    char* get() const { return bytes; }

private:
    char* bytes = nullptr;
};

}  // namespace crt
