#include "platform/text.h"

namespace soft {
namespace {

// Each thread's calls have their own mark: another thread's failure is not
// this call's.
thread_local bool callFailed = false;

}  // namespace

// A call begins with a clean mark; one that ends leaves the mark of the call
// around it as it found it, failed if either failed.
CallMemory::CallMemory() : outer(callFailed) { callFailed = false; }

CallMemory::~CallMemory() {
    if (outer) callFailed = true;
}

bool CallMemory::failed() const { return callFailed; }

void noteFailure() { callFailed = true; }

bool Text::append(std::string_view more) {
    if (more.empty()) return true;
    if (length + more.size() + 1 > room) {
        if (more.size() > static_cast<std::size_t>(-1) / 2 - length) {
            noteFailure();
            return false;
        }
        std::size_t grown = (length + more.size() + 1) * 3 / 2;
        if (grown < 16) grown = 16;
        auto* moved = static_cast<char*>(crt::realloc(bytes, grown));
        if (moved == nullptr) {
            noteFailure();
            return false;
        }
        bytes = moved;
        room = grown;
    }
    std::memcpy(bytes + length, more.data(), more.size());
    length += more.size();
    bytes[length] = '\0';
    return true;
}

Text join(std::initializer_list<std::string_view> parts) {
    Text text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

}  // namespace soft
