// The run-time library's heap, unwatched: fault injection is a Linux test seam.
#include "platform/runtime.h"

#include <cstdlib>

namespace crt {

void* malloc(std::size_t bytes) { return std::malloc(bytes); }
void* calloc(std::size_t count, std::size_t bytes) { return std::calloc(count, bytes); }
void* realloc(void* block, std::size_t bytes) { return std::realloc(block, bytes); }
void free(void* block) { std::free(block); }

}  // namespace crt
