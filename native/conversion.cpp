/*
 * Copies VM strings into native byte buffers that the services can read as string_views. Each view
 * points into its owner's storage, so it stays valid only while that VmText or VmTextList lives
 * and is not converted again. A single string uses the object's fixed buffer or a heap block. A
 * string array is sized in a first pass and filled in a second, inside one block.
 */
#include "native/conversion.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Converts string into buffer (length + 1 bytes) and gives its view. The
// service stops at a zero byte; the bytes after it are zeros, so the view
// still holds the zero that the services refuse.
std::string_view convertInto(vm::Handle string, std::int32_t length, char* buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(length) + 1);
    javaString2CString(string, buffer, length + 1);
    return {buffer, static_cast<std::size_t>(length)};
}

std::int32_t lengthOf(vm::Handle string) {
    std::int32_t length = javaStringLength(string);
    // Refusing INT32_MAX keeps length + 1 in convertInto from overflowing.
    return length < 0 || length == INT32_MAX ? -1 : length;
}

}  // namespace

bool VmText::convert(vm::Handle string) {
    // Cleared first, so a failed conversion leaves an empty view.
    text = {};
    std::int32_t length = string != 0 ? lengthOf(string) : -1;
    if (length < 0) return false;
    char* buffer = fixed;
    // With the terminator, 255 bytes still fit the 256-byte array, while 256 go to the heap.
    if (static_cast<std::size_t>(length) >= sizeof fixed) {
        if (!large.allocate(static_cast<std::size_t>(length) + 1)) return false;
        buffer = large.get();
    }
    text = convertInto(string, length, buffer);
    return true;
}

bool VmTextList::convert(vm::Handle array) {
    list = nullptr;
    length = 0;
    if (array == 0) return false;
    std::int32_t elements = vm::arrayLength(array);
    std::size_t count = elements > 0 ? static_cast<std::size_t>(elements) : 0;
    if (count > SIZE_MAX / 2 / sizeof(std::string_view)) return false;  // a 32-bit size could not count the views
    std::size_t bytes = count * sizeof(std::string_view);
    for (std::size_t i = 0; i < count; ++i) {
        vm::Handle element = vm::stringElement(array, static_cast<std::int32_t>(i));
        std::int32_t n = element != 0 ? lengthOf(element) : -1;
        // Keeps the running total under SIZE_MAX / 2, so the sum cannot wrap.
        if (n < 0 || static_cast<std::size_t>(n) + 1 > SIZE_MAX / 2 - bytes) return false;
        bytes += static_cast<std::size_t>(n) + 1;
    }
    // One byte is allocated for an empty array, so the block is never of size zero.
    if (!block.allocate(bytes > 0 ? bytes : 1)) return false;
    auto* views = reinterpret_cast<std::string_view*>(block.get());
    // Layout: count views first, then each element's bytes with its terminator, one after another.
    char* text = block.get() + count * sizeof(std::string_view);
    for (std::size_t i = 0; i < count; ++i) {
        vm::Handle element = vm::stringElement(array, static_cast<std::int32_t>(i));
        std::int32_t n = lengthOf(element);
        // Placement new builds each view in the block's raw storage.
        new (views + i) std::string_view(convertInto(element, n, text));
        text += static_cast<std::size_t>(n) + 1;
    }
    list = views;
    length = count;
    return true;
}
