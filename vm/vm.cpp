/*
 * Allocates and reads the array blocks and string objects laid out in vm.h. newBlock makes every
 * block, zeroed, with its length word at offset 4; the readers copy words out with memcpy, so a
 * handle needs no alignment. LocalString keeps its own zero-terminated copy of the bytes, and
 * IntArray and StringArray free their blocks when destroyed.
 */
#include "vm/vm.h"

#include <cstdlib>
#include <cstring>

namespace vm {

namespace {

// A negative length becomes 0, so the block is just the 8-byte header; calloc zeroes the reserved
// word and the elements. For length 3 and 4-byte elements, 8 + 12 = 20 bytes.
std::uint8_t* newBlock(std::int32_t length, std::size_t elementSize) {
    if (length < 0) length = 0;
    auto* block = static_cast<std::uint8_t*>(
        std::calloc(1, arrayElementsOffset + static_cast<std::size_t>(length) * elementSize));
    if (block != nullptr) std::memcpy(block + arrayLengthOffset, &length, sizeof length);
    return block;
}

}  // namespace

std::int32_t arrayLength(Handle array) {
    std::int32_t length;
    std::memcpy(&length, reinterpret_cast<const std::uint8_t*>(array) + arrayLengthOffset, sizeof length);
    return length;
}

const std::int32_t* intElements(Handle array) {
    return reinterpret_cast<const std::int32_t*>(reinterpret_cast<const std::uint8_t*>(array) + arrayElementsOffset);
}

// Element i sits at offset 8 + i * sizeof(Handle); with 4-byte handles, index 2 is read from
// offset 16.
Handle stringElement(Handle array, std::int32_t index) {
    Handle element;
    std::memcpy(&element,
                reinterpret_cast<const std::uint8_t*>(array) + arrayElementsOffset +
                    static_cast<std::size_t>(index) * sizeof(Handle),
                sizeof element);
    return element;
}

LocalString::LocalString(const char* text) : LocalString(text, text != nullptr ? std::strlen(text) : 0) {}

// A length over 0x7FFFFFFF or a failed malloc leaves the object as {0, nullptr}: valid() is false,
// and the string services read it as length 0.
LocalString::LocalString(const char* bytes, std::size_t length) : object{0, nullptr} {
    if (length > 0x7FFFFFFF) return;
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return;
    if (length > 0) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    object.length = static_cast<std::int32_t>(length);
    object.characters = copy;
}

LocalString::~LocalString() { std::free(const_cast<char*>(object.characters)); }

IntArray::IntArray(std::int32_t length) : block(newBlock(length, sizeof(std::int32_t))) {}
IntArray::~IntArray() { std::free(block); }
std::int32_t* IntArray::elements() { return reinterpret_cast<std::int32_t*>(block + arrayElementsOffset); }
void IntArray::setLengthWord(std::int32_t length) { std::memcpy(block + arrayLengthOffset, &length, sizeof length); }

// Only the handles are copied into the block; if the allocation fails, nothing is copied and
// valid() is false.
StringArray::StringArray(const Handle* strings, std::int32_t length) : block(newBlock(length, sizeof(Handle))) {
    if (block != nullptr && length > 0)
        std::memcpy(block + arrayElementsOffset, strings, static_cast<std::size_t>(length) * sizeof(Handle));
}
StringArray::~StringArray() { std::free(block); }

}  // namespace vm
